#include "pki/AlgorithmIds.h"

#include <algorithm>

#include "common/Messages.h"
#include "pki/DerEncoding.h"

UnsupportedAlgorithm::UnsupportedAlgorithm(std::string_view algorithm) : m_algorithm(algorithm)
{
    m_message = m_algorithm.empty() ? std::string(x509::localization.text("X509-000001"))
                                    : zs::replace(x509::localization.text("X509-000002"), m_algorithm);
}

const char* UnknownAlgorithm::what() const noexcept
{
    return x509::localization.text("X509-000001");
}

namespace {

template <typename Table, typename Pred> const AlgorithmId* findRow(const Table& table, Pred pred)
{
    for (const auto& row : table) {
        if (pred(row)) {
            return &row;
        }
    }
    return nullptr;
}

template <typename Table, typename Pred> const AlgorithmPair* findPair(const Table& table, Pred pred)
{
    const auto it = std::find_if(table.begin(), table.end(), pred);
    return it == table.end() ? nullptr : &*it;
}

bool isAnyOf(const AlgorithmId& algorithm, std::initializer_list<const AlgorithmId*> ids)
{
    return std::any_of(ids.begin(), ids.end(), [&](const AlgorithmId* id) { return *id == algorithm; });
}

// The accepted DER forms of each SUPPORTED_ALGORITHMS row, in row order, encoded once.
struct RowForms
{
    zs::Bytes digestWithNull;
    zs::Bytes digestWithoutNull;
    zs::Bytes signature;
    zs::Bytes signatureOid;
};

const std::vector<RowForms>& supportedForms()
{
    static const std::vector<RowForms> forms = [] {
        std::vector<RowForms> out;
        for (const auto& [digest, signature] : SUPPORTED_ALGORITHMS) {
            out.push_back({digest.derEncoding(true), digest.derEncoding(false), signature.derEncoding(false),
                           der::encode(signature.oid())});
        }
        return out;
    }();
    return forms;
}

} // namespace

AlgorithmId findDigestAlgorithmId(const zs::Bytes& der)
{
    const auto& forms = supportedForms();
    for (size_t i = 0; i < forms.size(); ++i) {
        if (der == forms[i].digestWithNull || der == forms[i].digestWithoutNull) {
            return SUPPORTED_ALGORITHMS[i].first;
        }
    }
    throw UnknownAlgorithm();
}

AlgorithmId findDigestAlgorithmId(const ObjectIdentifier& oid)
{
    const auto* row =
        findPair(SUPPORTED_ALGORITHMS, [&](const AlgorithmPair& p) { return p.first.oid() == oid; });
    if (!row) {
        throw UnsupportedAlgorithm(oid.text());
    }
    return row->first;
}

AlgorithmId findSignAlgorithmId(const zs::Bytes& der)
{
    // The signature id is matched as SEQUENCE { OID, NULL } or as the bare OID element.
    const auto& forms = supportedForms();
    for (size_t i = 0; i < forms.size(); ++i) {
        if (der == forms[i].signature || der == forms[i].signatureOid) {
            return SUPPORTED_ALGORITHMS[i].second;
        }
    }
    throw UnknownAlgorithm();
}

AlgorithmId findSignAlgorithmId(std::string_view name)
{
    const auto* row =
        findPair(SUPPORTED_ALGORITHMS, [&](const AlgorithmPair& p) { return p.second.name() == name; });
    if (!row) {
        throw UnsupportedAlgorithm(name);
    }
    return row->second;
}

AlgorithmId findSignAlgorithmId(const ObjectIdentifier& oid)
{
    const auto* row =
        findPair(SUPPORTED_ALGORITHMS, [&](const AlgorithmPair& p) { return p.second.oid() == oid; });
    if (!row) {
        throw UnsupportedAlgorithm(oid.text());
    }
    return row->second;
}

AlgorithmId findEncryptAlgorithmId(const ObjectIdentifier& oid)
{
    const auto* row = findRow(ENCRYPTION_ALGORITHMS, [&](const AlgorithmId& a) { return a.oid() == oid; });
    if (!row) {
        throw UnsupportedAlgorithm(oid.text());
    }
    return *row;
}

AlgorithmId getDigestAlgorithm(const AlgorithmId& signAlgorithm)
{
    const auto* row =
        findPair(SUPPORTED_ALGORITHMS, [&](const AlgorithmPair& p) { return p.second == signAlgorithm; });
    if (!row) {
        throw UnsupportedAlgorithm(signAlgorithm.oid().text());
    }
    return row->first;
}

AlgorithmId getSignAlgorithm(const AlgorithmId& digestAlgorithm)
{
    const auto* row =
        findPair(SUPPORTED_ALGORITHMS, [&](const AlgorithmPair& p) { return p.first == digestAlgorithm; });
    if (!row) {
        throw UnsupportedAlgorithm(digestAlgorithm.oid().text());
    }
    return row->second;
}

AlgorithmId getPublicKeyAlgorithmBySign(const AlgorithmId& signAlgorithm)
{
    const auto* row = findPair(PUBLIC_KEY_SIGN_ALGORITHMS,
                               [&](const AlgorithmPair& p) { return p.second == signAlgorithm; });
    if (!row) {
        throw UnsupportedAlgorithm(signAlgorithm.oid().text());
    }
    return row->first;
}

ObjectIdentifier getDigestAlgorithmParams(const AlgorithmId& signAlgorithm)
{
    if (isGost34102001(signAlgorithm)) {
        return gost3411::CRYPTOPRO_PARAM_SET;
    }
    return getDigestAlgorithm(signAlgorithm).oid();
}

AlgorithmId getShaAlgorithmByDigest(const zs::Bytes& digest)
{
    switch (digest.size()) {
    case 20:
        return SHA_1;
    case 28:
        return SHA_224;
    case 32:
        return SHA_256;
    case 48:
        return SHA_384;
    case 64:
        return SHA_512;
    default:
        throw UnknownAlgorithm();
    }
}

bool isSignAlgorithm(const AlgorithmId& algorithm)
{
    return findRow(SIGN_ALGORITHMS, [&](const AlgorithmId& a) { return a == algorithm; }) != nullptr;
}

bool isDigestAlgorithm(const AlgorithmId& algorithm)
{
    return findRow(DIGEST_ALGORITHMS, [&](const AlgorithmId& a) { return a == algorithm; }) != nullptr;
}

bool isGost34102001(const AlgorithmId& algorithm)
{
    return isAnyOf(algorithm, {&GOST_R_3410_2001_GOST_R_3411_1994, &GOST_R_3410_2001, &ECR_3410_2001});
}

bool isGost34102012_256(const AlgorithmId& algorithm)
{
    return isAnyOf(algorithm, {&GOST_R_3410_2012_256, &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN});
}

bool isGost34102012_512(const AlgorithmId& algorithm)
{
    return isAnyOf(algorithm, {&GOST_R_3410_2012_512, &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN});
}

bool isGost2001(const AlgorithmId& algorithm)
{
    return isGost34102001(algorithm) || algorithm == GOST_R_3411_1994;
}

bool isGost2012_256(const AlgorithmId& algorithm)
{
    return isGost34102012_256(algorithm) || algorithm == GOST_R_3411_2012_256;
}

bool isGost2012_512(const AlgorithmId& algorithm)
{
    return isGost34102012_512(algorithm) || algorithm == GOST_R_3411_2012_512;
}

namespace gost3411 {
std::string paramSet(bool test)
{
    return test ? TEST_PARAM_SET.toString() : CRYPTOPRO_PARAM_SET.toString();
}
} // namespace gost3411
