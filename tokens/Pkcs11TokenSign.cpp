// Pkcs11Token signing: every digest is computed on the host first, then one session signs them all.
#include "common/CryptoProviderErrors.h"
#include <algorithm>

#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs9.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/Pkcs11Token.h"

// Every digest is computed before the session opens, and the password is checked once for the
// whole batch. The result holds one signature per message, in message order. The password copy is
// zeroed whether verification succeeds or throws.
std::vector<zs::Bytes> Pkcs11Token::sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                         bool velmo)
{
    const AlgorithmId digestAlgorithm = key->digestAlgorithm();
    // GOST digests come big-endian here and are reversed again by signHash: the token always gets
    // the little-endian order.
    const Endian order = digestAlgorithm.isSha() ? Endian::LITTLE : Endian::BIG;
    std::vector<zs::Bytes> digests;
    digests.reserve(messages.size());
    for (const zs::Bytes& message : messages) {
        digests.push_back(digest(message, digestAlgorithm, order, gost3411::paramSet(velmo)));
    }

    const TokenSession session(this);
    std::wstring password = getCachedPassword(key->alias());
    try {
        verifyPassword(key, password);
    } catch (...) {
        zs::secureZero(&password);
        throw;
    }
    zs::secureZero(&password);
    std::vector<zs::Bytes> signatures;
    signatures.reserve(digests.size());
    for (const zs::Bytes& value : digests) {
        signatures.push_back(signHash(key, value, key->signAlgorithm()));
    }
    return signatures;
}

// The caller's digest is copied, and for GOST it is reversed; for example, bytes AB 01 CD reach
// the token as CD 01 AB. Other algorithms pass through unchanged.
zs::Bytes Pkcs11Token::signHash(const KeyPtr& key, const zs::Bytes& digest, const AlgorithmId& algorithm)
{
    zs::Bytes data = digest;
    if (algorithm.isGost()) {
        std::reverse(data.begin(), data.end());
    }
    const CK_MECHANISM_TYPE mechanism = signAlgorithm(algorithm);
    return m_helper->sign(privateKeyHandle(key), data, mechanism);
}

// The attribute digests are computed before the session opens, and groupSign then signs them with
// the key's private-key handle.
std::vector<Pkcs7> Pkcs11Token::cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                                        bool velmo)
{
    const std::vector<SignItem> items = attributesWithDigest(key->digestAlgorithm(), attributes, velmo);
    const TokenSession session(this);
    // The password must have been entered; setKeyPassword checked it before caching it.
    std::wstring password = getCachedPassword(key->alias());
    zs::secureZero(&password);
    return groupSign(key, items, velmo);
}

// For SHA keys, each set's digest algorithm is chosen from its own message-digest attribute, so
// sets may use different SHA variants. Unlike sign, every digest here is taken in little-endian
// order.
std::vector<Pkcs11Token::SignItem>
Pkcs11Token::attributesWithDigest(const AlgorithmId& digestAlgorithm,
                                  const std::vector<pkcs9::Attributes>& attributes, bool velmo)
{
    std::vector<SignItem> items;
    items.reserve(attributes.size());
    for (const pkcs9::Attributes& set : attributes) {
        AlgorithmId algorithm = digestAlgorithm;
        if (digestAlgorithm.isSha()) {
            algorithm =
                getShaAlgorithmByDigest(der::getOctetString(set.getSingleValue(pkcs9::oid::MESSAGE_DIGEST)));
        }
        items.emplace_back(set,
                           digest(set.derEncoding(), algorithm, Endian::LITTLE, gost3411::paramSet(velmo)));
    }
    return items;
}

// The mechanism and handle are looked up once for all items. For RSA, the digest algorithm given
// to the CMS is recovered from each digest; other algorithms pass an empty AlgorithmId.
std::vector<Pkcs7> Pkcs11Token::groupSign(const KeyPtr& key, const std::vector<SignItem>& items, bool velmo)
{
    const AlgorithmId algorithm = key->signAlgorithm();
    const CK_MECHANISM_TYPE mechanism = signAlgorithm(algorithm);
    const CK_OBJECT_HANDLE handle = privateKeyHandle(key);
    std::vector<Pkcs7> messages;
    messages.reserve(items.size());
    for (const auto& [attributes, digest] : items) {
        // RSA keys sign the bare digest with CKM_RSA_PKCS, no DigestInfo around it: the bank's
        // peer checks signatures made so.
        const zs::Bytes signature = m_helper->sign(handle, digest, mechanism);
        const AlgorithmId digestForCms = algorithm.isRsa() ? getShaAlgorithmByDigest(digest) : AlgorithmId();
        messages.emplace_back(key->externalId(), algorithm, key->x509(), signature, attributes, velmo,
                              digestForCms);
    }
    return messages;
}

// The private key is found from the certificate rather than from the key list. No digest algorithm
// is given to the CMS.
std::vector<Pkcs7> Pkcs11Token::groupSign(const X509& certificate, const std::vector<SignItem>& items,
                                          bool velmoFormat)
{
    const CK_OBJECT_HANDLE handle = m_helper->findPrivateKey(certificate);
    const CK_MECHANISM_TYPE mechanism = signAlgorithm(certificate.signAlgorithm());
    std::vector<Pkcs7> messages;
    messages.reserve(items.size());
    for (const auto& [attributes, digest] : items) {
        messages.emplace_back(certificate, m_helper->sign(handle, digest, mechanism), attributes,
                              pkcs7::formatOf(velmoFormat));
    }
    return messages;
}
