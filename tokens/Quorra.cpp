/*
 * Drives the Quorra token with APDUs over PC/SC. Status reads need no PIN and supply the serial
 * and the PIN state, which the constructor and serialData use. Every PIN-protected action runs
 * inside a QuorraSession: it begins a transaction, presents the PIN to get a handle, and sends a
 * closing command with that handle when it is destroyed. PIN texts and the byte buffers built from
 * them are held in PinBytes and CachedPin, which wipe them when they go out of scope. All
 * key-management and user-key methods throw FunctionNotImplemented.
 */
#include "tokens/Quorra.h"

#include <algorithm>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "provider/CryptoEngine.h"
#include "tokens/ApduTlv.h"
#include "tokens/DeviceErrors.h"
#include "tokens/QuorraStatus.h"
#include "tokens/SCardProvider.h"

namespace {

// The token's factory PIN, used only while the token reports that the default is in force.
constexpr std::wstring_view QUORRA_DEFAULT_USER_PIN = L"907158";

constexpr uint8_t CLA = 0x00;
// Passed to the PIN command as the expected length of the returned session handle.
constexpr int16_t HANDLE_LENGTH = 0x04;
// Passed to the signing command as the expected length of the signature.
constexpr int16_t SIGNATURE_LENGTH = 0x80;

// Reads the status on the given provider, with no PIN and no session.
quorra::Status readStatus(SCardProvider& card)
{
    return quorra::parseStatus(card.executeCommand(apdu::Command(CLA, 0xF5, 0x00, 0x00), false).getData());
}

// Wipes a PIN's bytes when it goes.
struct PinBytes
{
    explicit PinBytes(const std::wstring& pin) : bytes(quorra::getPasswordData(pin)) {}
    ~PinBytes() { zs::secureZero(&bytes); }
    PinBytes(const PinBytes&) = delete;
    PinBytes& operator=(const PinBytes&) = delete;
    zs::Bytes bytes;
};

// Owns a copy of the cached PIN and wipes it on scope exit, including when a later step throws.
// Copying is deleted, so only one copy exists to wipe.
struct CachedPin
{
    explicit CachedPin(std::wstring pin) : text(std::move(pin)) {}
    ~CachedPin() { zs::secureZero(&text); }
    CachedPin(const CachedPin&) = delete;
    CachedPin& operator=(const CachedPin&) = delete;
    std::wstring text;
};

// A PIN session: a PC/SC transaction opened by presenting the PIN and closed by handing back the
// session handle. A failed opening sends no closing command.
class QuorraSession
{
public:
    // The transaction begins before the PIN is presented, so the presentation, the session's
    // commands and the closing command all run inside it. If the constructor throws, the members
    // built so far are still destroyed.
    QuorraSession(const std::string& reader, const std::wstring& pin)
        : m_card(std::make_shared<SCardProvider>(reader))
    {
        m_card->beginTransaction();
        m_transaction = std::make_unique<SCardTransaction>(m_card);
        const PinBytes pinBytes(pin);
        try {
            m_handle = m_card
                           ->executeCommand(
                               apdu::Command(CLA, 0x20, 0x01, 0x01, pinBytes.bytes, HANDLE_LENGTH), false)
                           .getData();
        } catch (const KeyBlocked&) {
            // 6983 and 63C0 both land here; the status tells how many tries are really left.
            throw InvalidPassword(quorra::pinTries(m_card));
        }
    }

    // Failures of the closing command must not escape while an exception may be on its way out.
    ~QuorraSession()
    {
        // The destructor body runs before the members are destroyed, so the closing command is
        // sent while the transaction is still held.
        try {
            m_card->executeCommand(apdu::Command(CLA, 0x20, 0x02, 0x01, m_handle), false);
        } catch (...) {
        }
    }

    QuorraSession(const QuorraSession&) = delete;
    QuorraSession& operator=(const QuorraSession&) = delete;

    SCardProvider& card() { return *m_card; }
    const zs::Bytes& handle() const { return m_handle; }

private:
    std::shared_ptr<SCardProvider> m_card;
    std::unique_ptr<SCardTransaction> m_transaction;
    zs::Bytes m_handle;
};

// Concatenates what data() yields for each TLV, first then second.
zs::Bytes records(const apdu::Tlv& first, const apdu::Tlv& second)
{
    zs::Bytes out = first.data();
    const zs::Bytes tail = second.data();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

} // namespace

namespace quorra {

zs::Bytes getPasswordData(const std::wstring& pin)
{
    // The intermediate UTF-8 string is wiped once its bytes are copied.
    std::string utf8 = encoding::utf16_to_utf8(pin);
    zs::Bytes out(utf8.begin(), utf8.end());
    zs::secureZero(&utf8);
    return out;
}

uint8_t pinTries(const std::shared_ptr<SCardProvider>& card)
{
    return readStatus(*card).pinTries;
}

} // namespace quorra

// Uses a short-lived provider outside any transaction. Fewer than 4 serial bytes throw
// UnknownDevice. The default-PIN flag is the inverse of userPinSet.
Quorra::Quorra(const std::string& reader)
    : HardwareDevice(reader, std::string(crypto::ZARMO_QUORRA), std::string(chip_types::CHIP_QUORRA),
                     PACKAGE_QUORRA)
{
    SCardProvider card(reader);
    const quorra::Status status = readStatus(card);
    if (status.serial.size() < 4) {
        throw UnknownDevice();
    }
    setId(quorra::serialText(status.serial));
    setHasPinCode(status.userPinSet);
    setIsUserPinDefault(!status.userPinSet);
}

zs::Bytes Quorra::serialData(bool asStored)
{
    SCardProvider card(name());
    zs::Bytes serial = readStatus(card).serial;
    if (serial.size() < 4) {
        throw UnknownDevice();
    }
    if (!asStored) {
        std::reverse(serial.begin(), serial.end());
    }
    return serial;
}

std::string Quorra::serial()
{
    return quorra::serialText(serialData(true));
}

// The old cache is dropped first, so a wrong PIN leaves nothing cached. The session is opened only
// to check the PIN and is closed at once.
void Quorra::setPin(const std::wstring& pin)
{
    deleteCachedPin();
    const QuorraSession session(name(), pin);
    setCachedPin(pin);
}

// The old PIN opens the session, and then the old and new PINs go in one command as TLVs 0x01 and
// 0x02. The combined buffer is wiped on both paths, and the cache changes only after the command
// succeeds.
void Quorra::changePin(const std::wstring& newPin)
{
    const CachedPin oldPin(getCachedPin());
    QuorraSession session(name(), oldPin.text);
    const PinBytes oldBytes(oldPin.text);
    const PinBytes newBytes(newPin);
    zs::Bytes data = records(apdu::Tlv(0x01, oldBytes.bytes), apdu::Tlv(0x02, newBytes.bytes));
    try {
        session.card().executeCommand(apdu::Command(CLA, 0x24, 0x01, 0x01, data), false);
    } catch (...) {
        zs::secureZero(&data);
        throw;
    }
    zs::secureZero(&data);
    setCachedPin(newPin);
}

std::wstring Quorra::defaultUserPin() const
{
    return std::wstring(QUORRA_DEFAULT_USER_PIN);
}

// The session handle as TLV 0x82 and the attributes' DER as TLV 0x01 are sent together. An empty
// response throws DeviceError.
zs::Bytes Quorra::signByDeviceKey(const pkcs9::Attributes& attributes)
{
    const CachedPin pin(getCachedPin());
    QuorraSession session(name(), pin.text);
    const zs::Bytes data =
        records(apdu::Tlv(0x82, session.handle()), apdu::Tlv(0x01, attributes.derEncoding()));
    zs::Bytes signature =
        session.card()
            .executeCommand(apdu::Command(CLA, 0x2A, 0x9E, 0x80, data, SIGNATURE_LENGTH), false)
            .getData();
    if (signature.empty()) {
        throw DeviceError(0, "");
    }
    return signature;
}

// This and every method below always throws FunctionNotImplemented; signing on this token goes
// only through signByDeviceKey.
void Quorra::setKeyPassword(const KeyPtr&, const std::wstring&)
{
    throw FunctionNotImplemented();
}

void Quorra::createNewKey(std::string_view, uint16_t, const AlgorithmId&, std::string_view, std::string_view,
                          const std::wstring&)
{
    throw FunctionNotImplemented();
}

void Quorra::setKeyExternalId(const KeyPtr&, uint64_t)
{
    throw FunctionNotImplemented();
}

void Quorra::changeKeyAlias(const KeyPtr&, std::string_view)
{
    throw FunctionNotImplemented();
}

void Quorra::changeKeyPass(const KeyPtr&, const std::wstring&)
{
    throw FunctionNotImplemented();
}

void Quorra::deleteKey(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

std::shared_ptr<DigestEngine> Quorra::digestEngine()
{
    throw FunctionNotImplemented();
}

std::vector<Pkcs7> Quorra::cmsSign(const KeyPtr&, const std::vector<pkcs9::Attributes>&, bool)
{
    throw FunctionNotImplemented();
}

zs::Bytes Quorra::importUserCertificate(const KeyPtr&, const zs::Bytes&)
{
    throw FunctionNotImplemented();
}

void Quorra::deleteUserCertificate(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

zs::Bytes Quorra::importCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

void Quorra::deleteCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

KeyStore::KeyPtr Quorra::findKeyByCertificate(const zs::Bytes&, bool)
{
    throw FunctionNotImplemented();
}

X509 Quorra::findCertificateByKey(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

bool Quorra::verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                        std::string_view, bool)
{
    throw FunctionNotImplemented();
}

zs::Bytes Quorra::getPublicKey(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

std::vector<X509> Quorra::certificateList(CertType)
{
    throw FunctionNotImplemented();
}

void Quorra::updateKeysInfo()
{
    throw FunctionNotImplemented();
}

std::vector<zs::Bytes> Quorra::sign(const KeyPtr&, const std::vector<zs::Bytes>&, bool)
{
    throw FunctionNotImplemented();
}
