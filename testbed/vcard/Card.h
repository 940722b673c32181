#pragma once
// A scriptable smart card: its ATR, an answer rule per command, and a log of every command APDU.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vcard {

using Bytes = std::vector<uint8_t>;
// Gets the whole command APDU, returns the whole response APDU (data, SW1, SW2).
using Handler = std::function<Bytes(const Bytes& command)>;

// Thrown by a handler to pull the card out of the reader instead of answering.
struct PullCard
{
};

// Control messages of the reader: the card loses its volatile state on each of them.
enum class Power : uint8_t { Off = 0x00, On = 0x01, Reset = 0x02 };
using PowerHandler = std::function<void(Power)>;

class Card
{
public:
    explicit Card(Bytes atr) : m_atr(std::move(atr)) {}

    // Commands that start with the prefix (CLA INS, the header, or a whole command) go to the
    // handler. The longest matching prefix wins; between equal ones, the rule added last.
    Card& on(Bytes prefix, Handler handler);
    // Always the same answer.
    Card& on(Bytes prefix, Bytes answer);
    // Answers in turn; the last one repeats.
    Card& onSequence(Bytes prefix, std::vector<Bytes> answers);
    // Answer to commands no rule takes; 6D 00 (unknown instruction) unless set.
    Card& otherwise(Handler handler);

    // Called for every power off, power on and reset the reader sends.
    Card& onPower(PowerHandler handler);
    void power(Power event);

    const Bytes& atr() const { return m_atr; }
    // Logs the command and answers it by the rules; PullCard passes through.
    Bytes answer(const Bytes& command);

    // The n-th command from now (1: the next one) pulls the card out instead of being answered, after
    // it is logged; 0 disarms.
    void pullAt(size_t n);

    // Every command APDU received, in order.
    std::vector<Bytes> log() const;
    void clearLog();

private:
    struct Rule
    {
        Bytes prefix;
        Handler handler;
    };

    Bytes m_atr;
    mutable std::mutex m_mutex;
    std::vector<Rule> m_rules;
    Handler m_otherwise;
    PowerHandler m_power;
    std::vector<Bytes> m_log;
    size_t m_pullAt = 0;
};

} // namespace vcard
