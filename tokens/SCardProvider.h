#pragma once
// One dialogue with the PC/SC service: context, reader listing and state, one card connection,
// transactions, and command APDUs with the 61xx / 6Cxx follow-ups.

#include <winscard.h>

#include <memory>
#include <string>
#include <vector>

#include "common/StringUtils.h"
#include "tokens/CommandAPDU.h"
#include "tokens/ReaderStatus.h"
#include "tokens/ResponseAPDU.h"

class SCardProvider
{
public:
    // Connects at once when the reader name is not empty; an empty name serves listReaders and getStatus.
    explicit SCardProvider(const std::string& reader = {});
    ~SCardProvider();
    SCardProvider(const SCardProvider&) = delete;
    SCardProvider& operator=(const SCardProvider&) = delete;

    // Shared access with T=0 or T=1. A context or card handle held before is released first.
    void connect(const std::string& reader);
    // Leaves the card as it is; the results are ignored.
    void disconnect() noexcept;

    void beginTransaction();
    // Leaves the card as it is; the result is ignored.
    void endTransaction() noexcept;

    // Reader names in the service's order; none attached gives the empty list.
    std::vector<std::string> listReaders();
    // Polls without waiting, on the context of listReaders or connect.
    ReaderStatus getStatus(const std::string& reader);

    // Sends the bytes and builds the response (checked unless raw).
    apdu::Response transmit(const zs::Bytes& request, bool raw);
    // transmit, then at most one follow-up: GET RESPONSE for SW1 61, the same command with Le = SW2
    // for SW1 6C.
    apdu::Response executeCommand(const apdu::Command& command, bool raw);

    // Removed or unknown readers and cards throw DeviceNotFound, a missing service ScardNoService,
    // any other failure ScardException with the service's text.
    static void checkResult(long result);
    void freeMemory(void* buffer) noexcept;

private:
    void establishContext();

    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    const SCARD_IO_REQUEST* m_sendPci = nullptr;
};

// Ends the provider's transaction when it goes; built once beginTransaction succeeded.
class SCardTransaction
{
public:
    explicit SCardTransaction(std::shared_ptr<SCardProvider> provider) : m_provider(std::move(provider)) {}
    ~SCardTransaction()
    {
        if (m_provider) {
            m_provider->endTransaction();
        }
    }
    SCardTransaction(const SCardTransaction&) = delete;
    SCardTransaction& operator=(const SCardTransaction&) = delete;

private:
    std::shared_ptr<SCardProvider> m_provider;
};
