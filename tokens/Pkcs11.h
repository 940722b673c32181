#pragma once
// A PKCS#11 module loaded at run time: its function list, thin calls with their return values
// mapped to the library's exceptions, and one shared wrapper per module path.

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/DynamicLibrary.h"
#include "common/StringUtils.h"

namespace conv {

// The value's bytes over the width of T, least significant first when littleEndian is set.
template <typename T> zs::Bytes uint_to_binary(T value, bool littleEndian)
{
    zs::Bytes bytes(sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) {
        const auto byte = static_cast<uint8_t>(value >> (8 * i));
        bytes[littleEndian ? i : sizeof(T) - 1 - i] = byte;
    }
    return bytes;
}

} // namespace conv

namespace pkcs11 {

// Attributes point into byte vectors the caller keeps alive for the call.
using Template = std::vector<CK_ATTRIBUTE>;

inline const zs::Bytes TRUE_VALUE{1};
inline const zs::Bytes FALSE_VALUE{0};
inline const zs::Bytes DATA_VALUE = conv::uint_to_binary<CK_ULONG>(CKO_DATA, true);
inline const zs::Bytes CERTIFICATE_VALUE = conv::uint_to_binary<CK_ULONG>(CKO_CERTIFICATE, true);
inline const zs::Bytes PUBLIC_KEY_VALUE = conv::uint_to_binary<CK_ULONG>(CKO_PUBLIC_KEY, true);
inline const zs::Bytes PRIVATE_KEY_VALUE = conv::uint_to_binary<CK_ULONG>(CKO_PRIVATE_KEY, true);
inline const zs::Bytes SECRET_KEY_VALUE = conv::uint_to_binary<CK_ULONG>(CKO_SECRET_KEY, true);
inline const zs::Bytes VELMO2_VALUE{'V', 'e', 'l', 'm', 'o', '2'};
inline const zs::Bytes FAKTURA_LABEL{'f', 't', 'c', 'g', 'p', 'k'};

// A CK_ULONG attribute value in the platform's width and byte order.
inline zs::Bytes ulongValue(CK_ULONG value)
{
    return conv::uint_to_binary<CK_ULONG>(value, true);
}

// Attribute over the bytes of value, which must outlive every use of the attribute.
inline CK_ATTRIBUTE attribute(CK_ATTRIBUTE_TYPE type, const zs::Bytes& value)
{
    return {type, const_cast<uint8_t*>(value.data()), static_cast<CK_ULONG>(value.size())};
}

// Throws the library's exception for any value but CKR_OK.
void ENSURE_SUCCESS(CK_RV rv);

} // namespace pkcs11

// Not copyable; shared through std::shared_ptr. Every call passes the slot or session it acts on,
// so users of one module on different slots do not disturb each other.
class Pkcs11
{
public:
    // The cached wrapper of the path, or a new one (also when useCached is false, which drops the
    // cached entry first). Safe to call from several threads.
    static std::shared_ptr<Pkcs11> instance(const std::string& path, bool useCached);

    // Loads the module and initialises it for use from several threads. Pkcs11LoadError when the
    // file cannot be loaded, "ZS-0003" without C_GetFunctionList, mapped errors of the calls.
    explicit Pkcs11(const std::string& path);
    // Finalises the module when no other wrapper of the same loaded file is left.
    ~Pkcs11();
    Pkcs11(const Pkcs11&) = delete;
    Pkcs11& operator=(const Pkcs11&) = delete;

    CK_FUNCTION_LIST* get() const { return m_functions; }
    // A vendor extension exported by the module file ("ZS-0003" when missing).
    void* getFunction(std::string_view name) const;

    std::vector<CK_SLOT_ID> slotList(bool tokenPresent) const;
    // Slot whose token serial, trimmed, upper-cased and left-padded with '0' to the wanted length,
    // equals the wanted serial; DeviceNotFound otherwise.
    CK_SLOT_ID findtSlot(std::string_view serial) const;
    std::vector<CK_MECHANISM_TYPE> getMechanismList(CK_SLOT_ID slot) const;

    CK_SESSION_HANDLE openSession(CK_SLOT_ID slot, CK_FLAGS flags) const;
    void closeSession(CK_SESSION_HANDLE session) const;
    void closeAllSessions(CK_SLOT_ID slot) const;
    // PinLengthRange unless the token's minimum <= PIN size <= its maximum.
    void checkPinLength(CK_SLOT_ID slot, const zs::Bytes& pin) const;
    void loginUser(CK_SLOT_ID slot, CK_SESSION_HANDLE session, const zs::Bytes& pin) const;
    void loginAdmin(CK_SLOT_ID slot, CK_SESSION_HANDLE session, const zs::Bytes& pin) const;
    // Never fails.
    void logout(CK_SESSION_HANDLE session) const noexcept;
    // The lock of the token with the serial in this module file, one for the whole process: a
    // login belongs to the token, not to a session, so a second login fails and any logout ends
    // every session's login. Holders of it log in, work and log out without another login between.
    std::unique_lock<std::mutex> lockToken(std::string_view serial) const;

    CK_OBJECT_HANDLE createObject(CK_SESSION_HANDLE session, const pkcs11::Template& attributes) const;
    void deleteObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) const;
    // Every matching object.
    std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE session,
                                              const pkcs11::Template& attributes) const;
    zs::Bytes getAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;
    void setAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, const zs::Bytes& value,
                      CK_ATTRIBUTE_TYPE type) const;

    // (public key, private key); the card-full answers of key generation give CardIsFull.
    std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> generateKeyPair(CK_SESSION_HANDLE session,
                                                                  CK_MECHANISM_TYPE mechanism,
                                                                  const pkcs11::Template& privateKey,
                                                                  const pkcs11::Template& publicKey) const;
    // The signature as long as the module's final answer says.
    zs::Bytes sign(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                   const zs::Bytes& data) const;

private:
    void login(CK_USER_TYPE user, CK_SLOT_ID slot, CK_SESSION_HANDLE session, const zs::Bytes& pin) const;

    DynamicLibrary m_library;
    CK_FUNCTION_LIST* m_functions = nullptr;
};
