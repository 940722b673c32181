#include "pki/PublicKey.h"

#include <algorithm>
#include <stdexcept>

#include "common/Messages.h"
#include "pki/DerEncoding.h"

zs::Bytes RsaPublicKey::exponentData() const
{
    return conv::int_to_binary(exponent);
}

bool PublicKey::empty() const
{
    if (m_value.valueless_by_exception()) {
        return true;
    }
    return isGost() ? std::get<0>(m_value).empty() : std::get<1>(m_value).empty();
}

zs::Bytes PublicKey::gostKey() const
{
    return isGost() ? std::get<0>(m_value) : zs::Bytes{};
}

RsaPublicKey PublicKey::rsaKey() const
{
    return isRsa() ? std::get<1>(m_value) : RsaPublicKey{};
}

zs::Bytes PublicKey::derEncoding() const
{
    if (isGost()) {
        return der::encode(der::encode(std::get<0>(m_value)), 0);
    }
    if (isRsa()) {
        const RsaPublicKey& rsa = std::get<1>(m_value);
        zs::Bytes modulus = rsa.modulus;
        if (!modulus.empty() && (modulus[0] & 0x80)) {
            modulus.insert(modulus.begin(), 0x00);
        }
        return der::encode(
            der::encode(std::vector<zs::Bytes>{der::encodeBinaryInt(modulus), der::encode(rsa.exponent)}), 0);
    }
    return {};
}

PublicKey PublicKey::reverseVelmo2() const
{
    if (!isGost()) {
        throw std::logic_error("not gost key");
    }
    zs::Bytes key = std::get<0>(m_value);
    const auto half = static_cast<std::ptrdiff_t>(key.size() / 2);
    std::reverse(key.begin(), key.begin() + half);
    std::reverse(key.begin() + half, key.end());
    return PublicKey(std::move(key));
}

bool PublicKey::operator==(const PublicKey& other) const
{
    return m_value == other.m_value;
}

const char* UnknownPublicKeyType::what() const noexcept
{
    return x509::localization.text("x509-004001");
}
