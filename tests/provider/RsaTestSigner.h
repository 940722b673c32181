#pragma once
// An RSA-2048 key and its self-signed certificate made in the process by libcrypto, and OpenSSL's
// own CMS signing with them, behind an interface free of OpenSSL's headers (whose names clash with
// the library's). For the tests and benchmarks that need a signer without files or tools.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rsasigner {

// The certificate (DER) of the process's key, made on first use.
const std::vector<uint8_t>& certificate();

// RSASSA-PKCS1-v1_5 with SHA-256 over the message; throws std::runtime_error.
std::vector<uint8_t> sign(const std::vector<uint8_t>& message);

// OpenSSL's CMS_verify of a message with attached content signed by the key; the content, or
// std::runtime_error when the message does not verify.
std::vector<uint8_t> verifiedContent(const std::vector<uint8_t>& cms);

// OpenSSL's CMS_sign with the key (SHA-256, signing time, no S/MIME capabilities), written out as a
// DER ContentInfo; the content attached when asked. With fixedSignature, the key's private
// operation is replaced by one that writes a constant signature, leaving OpenSSL's own work.
class CmsSigner
{
public:
    explicit CmsSigner(bool fixedSignature);
    ~CmsSigner();
    CmsSigner(const CmsSigner&) = delete;
    CmsSigner& operator=(const CmsSigner&) = delete;

    std::vector<uint8_t> sign(const uint8_t* data, size_t size, bool attached) const;
    // The same work without taking a copy of the encoding out: its length (for the benchmarks).
    size_t encodedSize(const uint8_t* data, size_t size, bool attached) const;

private:
    void* m_key;
};

} // namespace rsasigner
