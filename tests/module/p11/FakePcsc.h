#pragma once
// An in-process PC/SC transport for the module's PC/SC layer: installed in sc_api_table while it
// lives, it answers every APDU through a handler, records what was sent, and counts contexts so
// tests see what a path leaves behind. Used by the fast tests and the fuzzer.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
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
    // The readers the service lists (none: SCARD_E_NO_READERS_AVAILABLE), each with its card's ATR
    // (empty: no card) and the attributes a connection to it reads.
    struct Reader
    {
        std::string name;
        Bytes atr;
        std::map<DWORD, Bytes> attributes;
    };
    std::vector<Reader> readers;
    // The result of the next listing, then success.
    LONG listResult = SCARD_S_SUCCESS;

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
    const Reader* reader(const char* name) const
    {
        for (const Reader& r : readers) {
            if (name != nullptr && r.name == name) {
                return &r;
            }
        }
        return nullptr;
    }
    // Lists are released with the transport (the service's memory release does nothing).
    static LONG listReaders(SCARDCONTEXT, LPCSTR, LPSTR out, LPDWORD)
    {
        FakePcsc& f = *current();
        const LONG rc = f.listResult;
        f.listResult = SCARD_S_SUCCESS;
        if (rc != SCARD_S_SUCCESS) {
            return rc;
        }
        if (f.readers.empty()) {
            return SCARD_E_NO_READERS_AVAILABLE;
        }
        auto list = std::make_unique<std::string>();
        for (const Reader& r : f.readers) {
            list->append(r.name).push_back('\0');
        }
        list->push_back('\0');
        *reinterpret_cast<LPSTR*>(out) = list->data();
        f.m_lists.push_back(std::move(list));
        return SCARD_S_SUCCESS;
    }
    static LONG connect(SCARDCONTEXT, LPCSTR name, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD active)
    {
        FakePcsc& f = *current();
        const Reader* r = f.reader(name);
        if (r != nullptr && r->atr.empty()) {
            return SCARD_E_NO_SMARTCARD;
        }
        f.m_connected = r;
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
    static LONG statusChange(SCARDCONTEXT, DWORD, SCARD_READERSTATE* states, DWORD count)
    {
        FakePcsc& f = *current();
        for (DWORD i = 0; i < count; ++i) {
            const Reader* r = f.reader(states[i].szReader);
            states[i].cbAtr = 0;
            if (r == nullptr) {
                states[i].dwEventState = SCARD_STATE_UNKNOWN | SCARD_STATE_CHANGED;
            } else if (r->atr.empty()) {
                states[i].dwEventState = SCARD_STATE_EMPTY | SCARD_STATE_CHANGED;
            } else {
                states[i].dwEventState = SCARD_STATE_PRESENT | SCARD_STATE_CHANGED;
                states[i].cbAtr = static_cast<DWORD>(r->atr.size() < MAX_ATR_SIZE ? r->atr.size() : MAX_ATR_SIZE);
                std::memcpy(states[i].rgbAtr, r->atr.data(), states[i].cbAtr);
            }
        }
        return SCARD_S_SUCCESS;
    }
    static LONG getAttrib(SCARDHANDLE, DWORD id, LPBYTE value, LPDWORD length)
    {
        const Reader* r = current()->m_connected;
        if (r == nullptr) {
            return SCARD_E_UNSUPPORTED_FEATURE;
        }
        const auto found = r->attributes.find(id);
        if (found == r->attributes.end()) {
            return SCARD_E_UNSUPPORTED_FEATURE;
        }
        if (found->second.size() > *length) {
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        if (!found->second.empty()) {
            std::memcpy(value, found->second.data(), found->second.size());
        }
        *length = static_cast<DWORD>(found->second.size());
        return SCARD_S_SUCCESS;
    }

    static constexpr sc_api TABLE = {establish, release,      cancel,     freeMemory, listReaders,
                                     connect,   reconnect,    disconnect, begin,      end,
                                     transmit,  statusChange, getAttrib};

    const sc_api* m_previous;
    std::vector<std::unique_ptr<std::string>> m_lists;
    const Reader* m_connected = nullptr;
};

} // namespace vardo_test
