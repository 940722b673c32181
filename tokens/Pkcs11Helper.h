#pragma once
// One session on one slot of a PKCS#11 module, optionally logged in, with the object operations
// of the token key stores: key pairs, key lookups, signing and verification, key passwords kept
// in private-key labels, meta-information objects and certificates.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/ObjectIdentifier.h"
#include "pki/PublicKey.h"
#include "pki/X509.h"
#include "provider/KeyStoreType.h"
#include "tokens/Pkcs11.h"

namespace pkcs11 {

enum SessionMode : int32_t {
    SECURITY_OFFICER = 0, // logs in as CKU_SO, logs out at the end
    USER = 1,             // logs in as CKU_USER, logs out at the end
    PUBLIC = 2,           // no login
    PUBLIC_RESCAN = 3,    // re-reads the slot list first; no login
};

struct SessionRecord
{
    SessionMode mode = PUBLIC;
    CK_SESSION_HANDLE handle = 0;
};

// Digest mechanism of a digest algorithm; UnsupportedAlgorithm for others.
CK_MECHANISM_TYPE digestAlgorithm(const AlgorithmId& algorithm);
// Lower-case hexadecimal of the key id without leading zeros; 0 gives "".
std::string keyLabel(uint8_t id);
// Whether reading an object's attribute failed for that object alone (the attribute is absent or
// sensitive), not for the session or the token.
bool isObjectAttributeError(CK_RV rv);

// One thread at a time; handles are valid while the helper lives.
class Helper
{
public:
    using KeyPair = std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE>; // (public, private)

    // Opens a read-write session on the slot and, in modes 0 and 1 with a PIN, logs in; a failed
    // login closes the session again.
    Helper(std::shared_ptr<Pkcs11> module, CK_SLOT_ID slot, SessionMode mode, const zs::Bytes& pin);
    // On the slot of the token with the serial (Pkcs11::findtSlot).
    Helper(std::shared_ptr<Pkcs11> module, std::string_view serial, SessionMode mode, const zs::Bytes& pin);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    std::shared_ptr<Pkcs11> get() const { return m_module; }
    SessionRecord session() const { return m_session; }
    CK_SLOT_ID slot() const { return m_slot; }

    void changePin(const zs::Bytes& oldPin, const zs::Bytes& newPin) const;

    CK_OBJECT_HANDLE createObject(const Template& attributes) const;
    void deleteObject(CK_OBJECT_HANDLE object) const;
    std::vector<CK_OBJECT_HANDLE> findObjects(const Template& attributes) const;
    zs::Bytes readAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;
    void writeAttribute(CK_OBJECT_HANDLE object, const zs::Bytes& value, CK_ATTRIBUTE_TYPE type) const;
    // Empty on any failure.
    std::string readStringAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const noexcept;

    KeyPair generateKeyPair(const zs::Bytes& id, const AlgorithmId& algorithm,
                            const ObjectIdentifier& paramSet, bool derive) const;
    KeyPair generateRSAKeyPair(const zs::Bytes& id, const AlgorithmId& algorithm, CK_ULONG modulusBits) const;

    // Cached per (id, class); an id with leading zero bytes that finds nothing is retried without
    // them. KeyNotFound when nothing matches.
    CK_OBJECT_HANDLE findKeyObject(const zs::Bytes& id, const zs::Bytes& classValue);
    KeyPair findKeyByParams(const AlgorithmId& algorithm, const ObjectIdentifier& paramSet, bool derive);
    CK_OBJECT_HANDLE findPrivateKey(const PublicKey& publicKey);
    CK_OBJECT_HANDLE findPrivateKey(const zs::Bytes& issuer, const zs::Bytes& serial);
    CK_OBJECT_HANDLE findPrivateKey(const X509& certificate);

    // GOST signatures come back with their halves exchanged; CKM_RSA_PKCS ones unchanged.
    zs::Bytes sign(CK_OBJECT_HANDLE key, const zs::Bytes& data, CK_MECHANISM_TYPE mechanism) const;
    // Through a temporary session object for the key; false for a signature that does not verify.
    bool verifySign(const zs::Bytes& digest, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const ObjectIdentifier& paramSet, const Template& extraAttributes = {}) const;
    bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const Template& publicKey,
                       CK_MECHANISM mechanism) const;

    // Checks the hash against the meta-information block in the object's label: KeyBlocked when no
    // tries are left, InvalidPassword for a wrong hash (counted when countFailure is set). A label
    // that is no block accepts any hash; a label that cannot be read is an error.
    void verifyKeyPassword(CK_OBJECT_HANDLE object, const zs::Bytes& hash, bool countFailure) const;
    void changeKeyPassword(CK_OBJECT_HANDLE object, const zs::Bytes& hash, uint8_t maxTries) const;

    CK_OBJECT_HANDLE createMetaInfo(std::string_view name, bool velmo) const;
    CK_OBJECT_HANDLE metaObjectId(std::string_view name, bool velmo) const;
    void deleteMetaInfo(std::string_view name, bool velmo) const;

    // Stores the certificate, then removes the older ones under the id with the same token flag.
    CK_OBJECT_HANDLE importCertificate(const zs::Bytes& id, std::string_view label, const zs::Bytes& der,
                                       CertType type, bool onToken) const;
    std::vector<CK_OBJECT_HANDLE> importCertificateChain(const std::vector<zs::Bytes>& certificates,
                                                         CertType type) const;
    // Objects that cannot be read or parsed are skipped.
    std::vector<X509> certificateList(CertType type) const;
    CK_OBJECT_HANDLE findCertificate(const zs::Bytes& id, CertType type) const;
    void deleteCertificate(const zs::Bytes& id, CertType type) const;
    zs::Bytes findCertificateByPublicKey(const zs::Bytes& publicKey) const;

private:
    void open(const zs::Bytes& pin);

    std::shared_ptr<Pkcs11> m_module;
    CK_SLOT_ID m_slot;
    SessionRecord m_session;
    // Key handles by CKA_ID and CKA_CLASS value.
    struct KeyOrder
    {
        bool operator()(const std::pair<zs::Bytes, zs::Bytes>& a, const std::pair<zs::Bytes, zs::Bytes>& b) const
        {
            const zs::BytesOrder less;
            return less(a.first, b.first) || (!less(b.first, a.first) && less(a.second, b.second));
        }
    };
    std::map<std::pair<zs::Bytes, zs::Bytes>, CK_OBJECT_HANDLE, KeyOrder> m_keyCache;
};

} // namespace pkcs11
