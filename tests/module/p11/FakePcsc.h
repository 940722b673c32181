#pragma once
// An in-process PC/SC transport for the module's PC/SC layer: installed in sc_api_table while it
// lives, it answers every APDU through a handler, records what was sent, and counts contexts so
// tests see what a path leaves behind. Used by the fast tests and the fuzzer.

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "module/scard.h"

namespace vardo_test {

class FakePcsc
{
public:
    using Bytes = std::vector<uint8_t>;
    using Handler = std::function<Bytes(const Bytes& apdu)>;

    FakePcsc() : m_previous(sc_api_table)
    {
        current() = this;
        sc_api_table = &TABLE;
    }
    ~FakePcsc()
    {
        sc_api_table = m_previous;
        current() = nullptr;
    }
    FakePcsc(const FakePcsc&) = delete;
    FakePcsc& operator=(const FakePcsc&) = delete;

    // Answers of the card; the default answers 90 00.
    Handler card = [](const Bytes&) { return Bytes{0x90, 0x00}; };
    // Results of the service's calls (0 = success).
    LONG establishResult = SCARD_S_SUCCESS;
    LONG connectResult = SCARD_S_SUCCESS;
    DWORD activeProtocol = SCARD_PROTOCOL_T0;
    LONG disconnectResult = SCARD_S_SUCCESS;
    std::vector<LONG> beginResults; // taken in turn, then 0
    std::vector<LONG> endResults;   // taken in turn, then 0
    LONG reconnectResult = SCARD_S_SUCCESS;
    DWORD reconnectProtocol = SCARD_PROTOCOL_T0;
    LONG transmitResult = SCARD_S_SUCCESS;
    // Reports this many bytes more than the buffer holds (a misbehaving service).
    DWORD overReport = 0;

    std::vector<Bytes> sent;
    std::vector<DWORD> reconnectDispositions;
    int contextsOpen = 0;
    int contextsEstablished = 0;
    int cancels = 0;
    int transmits = 0;

private:
    static FakePcsc*& current()
    {
        static FakePcsc* instance = nullptr;
        return instance;
    }
    static LONG next(std::vector<LONG>& results)
    {
        if (results.empty()) {
            return SCARD_S_SUCCESS;
        }
        const LONG rc = results.front();
        results.erase(results.begin());
        return rc;
    }

    static LONG establish(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context)
    {
        FakePcsc& f = *current();
        if (f.establishResult != SCARD_S_SUCCESS) {
            return f.establishResult;
        }
        ++f.contextsOpen;
        *context = static_cast<SCARDCONTEXT>(++f.contextsEstablished);
        return SCARD_S_SUCCESS;
    }
    static LONG release(SCARDCONTEXT context)
    {
        if (context != 0) {
            --current()->contextsOpen;
        }
        return SCARD_S_SUCCESS;
    }
    static LONG cancel(SCARDCONTEXT)
    {
        ++current()->cancels;
        return SCARD_S_SUCCESS;
    }
    static LONG freeMemory(SCARDCONTEXT, LPCVOID) { return SCARD_S_SUCCESS; }
    static LONG listReaders(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD) { return SCARD_E_NO_READERS_AVAILABLE; }
    static LONG connect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD active)
    {
        FakePcsc& f = *current();
        *card = 0x1234;
        *active = f.activeProtocol;
        return f.connectResult;
    }
    static LONG reconnect(SCARDHANDLE, DWORD, DWORD, DWORD disposition, LPDWORD active)
    {
        FakePcsc& f = *current();
        f.reconnectDispositions.push_back(disposition);
        *active = f.reconnectProtocol;
        return f.reconnectResult;
    }
    static LONG disconnect(SCARDHANDLE, DWORD) { return current()->disconnectResult; }
    static LONG begin(SCARDHANDLE) { return next(current()->beginResults); }
    static LONG end(SCARDHANDLE, DWORD) { return next(current()->endResults); }
    static LONG transmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE send, DWORD length, SCARD_IO_REQUEST*,
                         LPBYTE recv, LPDWORD recvLength)
    {
        FakePcsc& f = *current();
        ++f.transmits;
        f.sent.emplace_back(send, send + length);
        if (f.transmitResult != SCARD_S_SUCCESS) {
            return f.transmitResult;
        }
        const Bytes answer = f.card(f.sent.back());
        if (answer.size() > *recvLength) {
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        if (!answer.empty()) {
            std::memcpy(recv, answer.data(), answer.size());
        }
        *recvLength = static_cast<DWORD>(answer.size()) + f.overReport;
        return SCARD_S_SUCCESS;
    }
    static LONG statusChange(SCARDCONTEXT, DWORD, SCARD_READERSTATE*, DWORD) { return SCARD_S_SUCCESS; }
    static LONG getAttrib(SCARDHANDLE, DWORD, LPBYTE, LPDWORD) { return SCARD_E_UNSUPPORTED_FEATURE; }

    static constexpr sc_api TABLE = {establish, release,      cancel,     freeMemory, listReaders,
                                     connect,   reconnect,    disconnect, begin,      end,
                                     transmit,  statusChange, getAttrib};

    const sc_api* m_previous;
};

} // namespace vardo_test
