#pragma once
// The Quorra confirmation token on the card bench: its ATR and its command set as handlers on a
// vcard::Card. The token keeps a user PIN with a try counter, issues a session handle for a
// presented PIN, changes the PIN, signs attributes with a GOST R 34.10-2012 512-bit device key
// (paramset A, over their GOST R 34.11-2012 512 digest; the answer is r||s, each 64 bytes
// big-endian) and takes an activation block.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vcard/Card.h"

namespace quorra_card {

using vcard::Bytes;

// ATR 3B 9B 96 01 80 31 01 61 xx 73 00 21 <model 50..53> 81 <state> xx; state 4 PIN blocked,
// 3 not initialised, 6 waiting for activation, anything else ready.
Bytes atr(uint8_t model = 0x50, uint8_t state = 0x00);

struct State
{
    Bytes serial = {0xC3, 0xB2, 0xA1, 0x00};
    // Tag 96 first byte (0: user PIN set); nullopt leaves the tag out.
    std::optional<uint8_t> pinState = uint8_t{0x00};
    // Tag 97; nullopt leaves the tag out.
    std::optional<uint8_t> tries = uint8_t{10};
    uint8_t maxTries = 10;
    std::string pin = "1234";
    Bytes handle = {0x5A, 0x11, 0x22, 0x33};
    bool sessionOpen = false;
    // Raw status records answered instead of the ones built from the fields, when set.
    std::optional<Bytes> statusRecords;
    // The activation block last received.
    Bytes activation;
};

class Token : public std::enable_shared_from_this<Token>
{
public:
    Token();

    // Installs the command handlers; rules added to the card afterwards take precedence.
    void attach(vcard::Card& card);
    // A card with the ATR and the handlers installed.
    static std::shared_ptr<vcard::Card> makeCard(const std::shared_ptr<Token>& token,
                                                 uint8_t atrState = 0x00);

    // Copies under the token's lock.
    State state() const;
    void update(const std::function<void(State&)>& change);

    // The device key: d and X||Y, 64 bytes each, big-endian.
    const Bytes& privateKey() const { return m_d; }
    const Bytes& publicKey() const { return m_xy; }

private:
    Bytes status();
    Bytes open(const Bytes& data);
    Bytes close(const Bytes& data);
    Bytes change(const Bytes& data);
    Bytes signAttributes(const Bytes& data);
    Bytes activate(const Bytes& data);
    Bytes sign(const Bytes& message) const;

    mutable std::mutex m_mutex;
    State m_state;
    Bytes m_d;
    Bytes m_xy;
};

// The data field of a command APDU in short or extended form; empty for none.
Bytes commandData(const Bytes& command);

} // namespace quorra_card
