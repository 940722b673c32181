#pragma once
// A key store over the in-process RSA key of RsaTestSigner, for the JNI tests and the benchmarks:
// SHA digests by the library's own engines, signatures by libcrypto or, when only the library's own
// work is wanted, one fixed signature of the key's length.

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "pki/AlgorithmIds.h"
#include "pki/ShaEngine.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "tests/provider/RsaTestSigner.h"
#include "tests/provider/StubKeyStore.h"

// LITTLE: the digest as FIPS 180-4 writes it; BIG: reversed. The documents of the natives name no
// digest algorithm of their own: an empty one is the RSA key's, SHA-256.
class ShaDigestEngine : public DigestEngine
{
public:
    void init(const AlgorithmId& algorithm, std::string_view) override
    {
        m_engine = getShaEngine(algorithm.empty() ? SHA_256 : algorithm);
        m_engine->init();
    }
    void update(const zs::Bytes& data) override { m_engine->update(data); }
    zs::Bytes doFinal(DigestByteOrder order) override
    {
        zs::Bytes digest = m_engine->doFinal();
        if (order == DigestByteOrder::BIG) {
            std::reverse(digest.begin(), digest.end());
        }
        return digest;
    }

private:
    std::shared_ptr<ShaEngine> m_engine;
};

// size bytes of a fixed pattern: the document the CMS tests and benchmarks sign.
inline zs::Bytes testDocument(size_t size)
{
    zs::Bytes data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return data;
}

class RsaTestKeyStore : public StubKeyStore
{
public:
    static constexpr std::string_view ALIAS = "rsa";
    static constexpr size_t SIGNATURE_SIZE = 256;
    // An RSA crypto type the provider knows by name.
    static constexpr std::string_view CRYPTO_TYPE = "microsoft";

    explicit RsaTestKeyStore(bool fixedSignature)
        : m_fixedSignature(fixedSignature), m_engine(std::make_shared<ShaDigestEngine>())
    {
        auto key = std::make_shared<KeyRecord>(ALIAS, SHA256_WITH_RSA_ENCRYPTION, "", CRYPTO_TYPE,
                                               X509(rsasigner::certificate()));
        key->setExternalId(0x0102);
        addKeyRecord(key);
    }

    std::string cryptoType() override { return std::string(CRYPTO_TYPE); }
    KeyStoreType type() override { return KEY_STORE_FOLDER; }
    std::shared_ptr<DigestEngine> digestEngine() override { return m_engine; }
    std::vector<zs::Bytes> sign(const KeyPtr&, const std::vector<zs::Bytes>& messages, bool) override
    {
        std::vector<zs::Bytes> signatures;
        signatures.reserve(messages.size());
        for (const auto& message : messages) {
            signatures.push_back(m_fixedSignature ? zs::Bytes(SIGNATURE_SIZE, 0x5A) : rsasigner::sign(message));
        }
        return signatures;
    }

private:
    bool m_fixedSignature;
    std::shared_ptr<ShaDigestEngine> m_engine;
};
