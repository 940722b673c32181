#include "tokens/SCardProvider.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"

#if defined(_WIN32)
#include "platform/windows/PcscErrorText.h"
#endif

namespace {

// A short answer carries up to 256 data bytes and the status word.
constexpr DWORD RECEIVE_BUFFER = 258;

} // namespace

SCardProvider::SCardProvider(const std::string& reader)
{
    if (!reader.empty()) {
        connect(reader);
    }
}

SCardProvider::~SCardProvider()
{
    disconnect();
}

void SCardProvider::establishContext()
{
    if (m_context != 0) {
        SCardReleaseContext(m_context);
        m_context = 0;
    }
    SCARDCONTEXT context = 0;
    checkResult(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context));
    m_context = context;
}

void SCardProvider::connect(const std::string& reader)
{
    disconnect();
    try {
        establishContext();
        DWORD protocol = 0;
        SCARDHANDLE card = 0;
        checkResult(SCardConnect(m_context, reader.c_str(), SCARD_SHARE_SHARED,
                                 SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol));
        m_card = card;
        if (protocol == SCARD_PROTOCOL_T0) {
            m_sendPci = SCARD_PCI_T0;
        } else if (protocol == SCARD_PROTOCOL_T1) {
            m_sendPci = SCARD_PCI_T1;
        } else {
            throw ScardException(0, cp::localization.get("CP-020001"));
        }
    } catch (...) {
        disconnect();
        throw;
    }
}

void SCardProvider::disconnect() noexcept
{
    if (m_card != 0) {
        SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        m_card = 0;
    }
    m_sendPci = nullptr;
    if (m_context != 0) {
        SCardReleaseContext(m_context);
        m_context = 0;
    }
}

void SCardProvider::beginTransaction()
{
    checkResult(SCardBeginTransaction(m_card));
}

void SCardProvider::endTransaction() noexcept
{
    SCardEndTransaction(m_card, SCARD_LEAVE_CARD);
}

std::vector<std::string> SCardProvider::listReaders()
{
    establishContext();
    LPSTR buffer = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    const LONG result = SCardListReaders(m_context, nullptr, reinterpret_cast<LPSTR>(&buffer), &length);
    if (result == SCARD_E_NO_READERS_AVAILABLE) {
        return {};
    }
    checkResult(result);
    std::vector<std::string> readers;
    if (buffer == nullptr) {
        return readers;
    }
    // A multi-string: names ended by NUL, the list by an empty name; never read past the length given.
    const char* pos = buffer;
    const char* const end = buffer + length;
    while (pos < end && *pos != '\0') {
        const size_t n = strnlen(pos, static_cast<size_t>(end - pos));
        readers.emplace_back(pos, n);
        pos += n + 1;
    }
    freeMemory(buffer);
    return readers;
}

ReaderStatus SCardProvider::getStatus(const std::string& reader)
{
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    checkResult(SCardGetStatusChange(m_context, 0, &state, 1));
    ReaderStatus status;
    status.state = state.dwEventState;
    const size_t atrLength = std::min<size_t>(state.cbAtr, sizeof(state.rgbAtr));
    status.atr.assign(state.rgbAtr, state.rgbAtr + atrLength);
    return status;
}

apdu::Response SCardProvider::transmit(const zs::Bytes& request, bool raw)
{
    std::array<BYTE, RECEIVE_BUFFER> buffer{};
    DWORD length = RECEIVE_BUFFER;
    const LONG result = SCardTransmit(m_card, m_sendPci, request.data(), static_cast<DWORD>(request.size()),
                                      nullptr, buffer.data(), &length);
    if (!raw) {
        checkResult(result);
    }
    length = std::min(length, RECEIVE_BUFFER);
    return apdu::Response(zs::Bytes(buffer.begin(), buffer.begin() + length), raw);
}

apdu::Response SCardProvider::executeCommand(const apdu::Command& command, bool raw)
{
    apdu::Response answer = transmit(command.getRequest(), raw);
    const auto sw2 = static_cast<int16_t>(answer.getSw2());
    switch (answer.getSw1()) {
    case 0x61:
        return transmit(apdu::Command(0x00, 0xC0, 0x00, 0x00, sw2).getRequest(), raw);
    case 0x6C:
        return transmit(apdu::Command(command.getCla(), command.getIns(), command.getP1(), command.getP2(),
                                      command.getData(), sw2)
                            .getRequest(),
                        raw);
    default:
        return answer;
    }
}

void SCardProvider::checkResult(long result)
{
    switch (result) {
    case SCARD_S_SUCCESS:
        return;
    case SCARD_E_INVALID_HANDLE:
    case SCARD_E_UNKNOWN_READER:
    case SCARD_E_READER_UNAVAILABLE:
    case SCARD_W_REMOVED_CARD:
        throw DeviceNotFound("");
    case SCARD_E_NO_SERVICE:
        throw ScardNoService();
    default:
        throw ScardException(static_cast<uint32_t>(result), pcsc_stringify_error(result));
    }
}

void SCardProvider::freeMemory(void* buffer) noexcept
{
    SCardFreeMemory(m_context, buffer);
}
