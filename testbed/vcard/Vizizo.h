#pragma once
// The Vizizo token as a stateful card model: its ATR, a table of commands (CLA INS), answers
// delivered directly or through 61 xx and GET RESPONSE, fault knobs, and volatile state that
// power off, power on and reset clear. It answers through Card::otherwise, so a test's own
// Card::on rules still win over the model.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Card.h"

namespace vcard {

// 3B 9E 96 00 80 31 C0 65 4D 53 00 00 00 72 F7 41 81 07: T=0 only.
extern const Bytes VIZIZO_ATR;

class VizizoCard : public Card
{
public:
    struct Reply
    {
        Bytes data;
        uint16_t sw = 0x9000;
    };
    // A command gets the whole APDU; it runs under the model's lock and may change its state.
    using Command = std::function<Reply(VizizoCard& card, const Bytes& apdu)>;

    // How a reply with data reaches the reader.
    enum class Delivery {
        Direct,      // data and SW in one answer
        GetResponse, // 61 xx, then GET RESPONSE parts of at most partSize bytes, each but the last ending 61
                     // xx
    };

    enum class Fault {
        None,
        Empty,   // an answer of 0 bytes
        OneByte, // only the first byte of the answer
        Longer,  // extra bytes beyond what the command asked for (Le, 00 = 256), then 90 00
        Status,  // only the chosen status word
        Pull,    // the card is pulled out instead of answering
    };

    VizizoCard();

    // Adds or replaces the command for CLA INS (later command sets join here as rows).
    void define(uint8_t cla, uint8_t ins, Command command);

    void deliver(Delivery delivery, size_t partSize = 256);
    // The next `times` answers (-1: every answer) carry the fault; GET RESPONSE answers count too.
    void fault(Fault fault, int times = 1, uint16_t sw = 0x6F00, size_t extra = 16);

    // Volatile state, cleared by every power event.
    struct Volatile
    {
        Bytes pending;                 // data still to be fetched with GET RESPONSE
        std::optional<Bytes> selected; // DF name of the last successful SELECT by name
    };
    Volatile state() const;
    // Power events seen since the card was made.
    int powerEvents() const;

    // Device information (80 FE): tags 80 model, 81 label, 82 text, 83 firmware (2 bytes).
    void setDeviceInfo(Bytes tlvs);
    // DF names that SELECT by name (00 A4 04) finds, with the FCP template it returns.
    void addDfName(Bytes name, Bytes fcp);

private:
    Bytes respond(const Bytes& apdu);
    Bytes deliverReply(const Bytes& apdu, Reply reply);
    Bytes nextPart();
    Bytes applyFault(const Bytes& apdu, Bytes answer);
    void clearVolatile();

    mutable std::recursive_mutex m_lock;
    std::map<uint16_t, Command> m_commands;
    Delivery m_delivery = Delivery::Direct;
    size_t m_partSize = 256;
    Fault m_fault = Fault::None;
    int m_faultTimes = 0;
    uint16_t m_faultSw = 0x6F00;
    size_t m_faultExtra = 16;
    Volatile m_volatile;
    int m_powerEvents = 0;
    Bytes m_deviceInfo;
    std::map<Bytes, Bytes> m_dfNames;
    uint32_t m_challenge = 0;
};

} // namespace vcard
