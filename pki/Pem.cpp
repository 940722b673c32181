#include "pki/Pem.h"

#include <stdexcept>
#include <string>

#include "common/Base64.h"
#include "common/Logger.h"
#include "common/Messages.h"

namespace {

constexpr std::string_view CERT_BEGIN = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view CERT_END = "-----END CERTIFICATE-----";
constexpr std::string_view CRL_BEGIN = "-----BEGIN X509 CRL-----";
constexpr std::string_view CRL_END = "-----END X509 CRL-----";
constexpr size_t LINE_LENGTH = 64;

bool contains(const zs::Bytes& bytes, std::string_view marker)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(marker) != std::string_view::npos;
}

zs::Bytes toDer(const zs::Bytes& bytes, std::string_view begin, std::string_view end)
{
    std::optional<zs::Bytes> der = pem::decode(bytes, begin, end);
    if (!der) {
        zs::Logger("pem_to_x509").error("Certificate data format is not PEM");
        throw std::invalid_argument(x509::localization.text("X509-002002"));
    }
    return std::move(*der);
}

} // namespace

namespace pem {

std::optional<zs::Bytes> decode(const zs::Bytes& text, std::string_view beginMarker,
                                std::string_view endMarker)
{
    std::string clean;
    clean.reserve(text.size());
    for (const uint8_t c : text) {
        if (c != '\n' && c != '\r') {
            clean.push_back(static_cast<char>(c));
        }
    }
    const size_t begin = clean.find(beginMarker);
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    const size_t bodyStart = begin + beginMarker.size();
    const size_t end = clean.find(endMarker, bodyStart);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return conv::base64_to_binary(std::string_view(clean).substr(bodyStart, end - bodyStart));
}

} // namespace pem

namespace cert {

bool isPemFormat(const zs::Bytes& bytes)
{
    return contains(bytes, CERT_BEGIN);
}

} // namespace cert

namespace crl {

bool isPemFormat(const zs::Bytes& bytes)
{
    return contains(bytes, CRL_BEGIN);
}

zs::Bytes pem_to_x509(const zs::Bytes& bytes)
{
    return toDer(bytes, CRL_BEGIN, CRL_END);
}

} // namespace crl

namespace conv {

zs::Bytes x509_to_pem(const zs::Bytes& der)
{
    if (cert::isPemFormat(der)) {
        return der;
    }
    const std::string body = binary_to_base64(der);
    std::string text(CERT_BEGIN);
    text += '\n';
    size_t pos = 0;
    while (body.size() - pos > LINE_LENGTH) {
        text.append(body, pos, LINE_LENGTH);
        text += '\n';
        pos += LINE_LENGTH;
    }
    text.append(body, pos, std::string::npos);
    text += '\n';
    text += CERT_END;
    text += '\n';
    return zs::Bytes(text.begin(), text.end());
}

zs::Bytes pem_to_x509(const zs::Bytes& bytes)
{
    return toDer(bytes, CERT_BEGIN, CERT_END);
}

} // namespace conv
