#include "Vizizo.h"

#include <algorithm>

namespace vcard {

const Bytes VIZIZO_ATR{0x3B, 0x9E, 0x96, 0x00, 0x80, 0x31, 0xC0, 0x65, 0x4D,
                       0x53, 0x00, 0x00, 0x00, 0x72, 0xF7, 0x41, 0x81, 0x07};

namespace {

Bytes withSw(Bytes data, uint16_t sw)
{
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    return data;
}

// Le of a command: the byte after the header for a case-2 APDU, after the data for case 4
// (absent under T=0, where the module drops it); 00 means 256; nullopt when none is given.
std::optional<size_t> expectedLength(const Bytes& apdu)
{
    size_t le = 0;
    if (apdu.size() == 5) {
        le = apdu[4];
    } else if (apdu.size() > 5 && apdu.size() == 6u + apdu[4]) {
        le = apdu.back();
    } else {
        return std::nullopt;
    }
    return le == 0 ? 256 : le;
}

Bytes tlv(uint8_t tag, const std::string& value)
{
    Bytes out(value.size() + 2);
    out[0] = tag;
    out[1] = static_cast<uint8_t>(value.size());
    std::copy(value.begin(), value.end(), out.begin() + 2);
    return out;
}

} // namespace

VizizoCard::VizizoCard() : Card(VIZIZO_ATR)
{
    m_deviceInfo = tlv(0x80, "Vizizo K2");
    const Bytes label = tlv(0x81, "ZO_VED K");
    m_deviceInfo.insert(m_deviceInfo.end(), label.begin(), label.end());
    m_deviceInfo.insert(m_deviceInfo.end(), {0x83, 0x02, 0x01, 0x04});

    // GET DEVICE INFORMATION
    define(0x80, 0xFE, [](VizizoCard& card, const Bytes&) { return Reply{card.m_deviceInfo}; });
    // SELECT: by DF name only for now; P2 04 returns the FCP, 0C nothing.
    define(0x00, 0xA4, [](VizizoCard& card, const Bytes& apdu) {
        if (apdu.size() < 5 || apdu[2] != 0x04 || apdu.size() < 5u + apdu[4]) {
            return Reply{{}, 0x6A86};
        }
        const Bytes name(apdu.begin() + 5, apdu.begin() + 5 + apdu[4]);
        const auto found = card.m_dfNames.find(name);
        if (found == card.m_dfNames.end()) {
            return Reply{{}, 0x6A82};
        }
        card.m_volatile.selected = name;
        return Reply{apdu[3] == 0x04 ? found->second : Bytes{}};
    });
    // GET CHALLENGE: Le bytes of a counter-driven sequence.
    define(0x00, 0x84, [](VizizoCard& card, const Bytes& apdu) {
        Bytes random(expectedLength(apdu).value_or(0));
        for (uint8_t& b : random) {
            card.m_challenge = card.m_challenge * 1103515245u + 12345u;
            b = static_cast<uint8_t>(card.m_challenge >> 16);
        }
        return Reply{random};
    });

    otherwise([this](const Bytes& apdu) { return respond(apdu); });
    onPower([this](Power) {
        std::lock_guard lock(m_lock);
        ++m_powerEvents;
        clearVolatile();
    });
}

void VizizoCard::define(uint8_t cla, uint8_t ins, Command command)
{
    std::lock_guard lock(m_lock);
    m_commands[static_cast<uint16_t>(cla << 8 | ins)] = std::move(command);
}

void VizizoCard::deliver(Delivery delivery, size_t partSize)
{
    std::lock_guard lock(m_lock);
    m_delivery = delivery;
    m_partSize = std::clamp<size_t>(partSize, 1, 256);
}

void VizizoCard::fault(Fault fault, int times, uint16_t sw, size_t extra)
{
    std::lock_guard lock(m_lock);
    m_fault = fault;
    m_faultTimes = times;
    m_faultSw = sw;
    m_faultExtra = extra;
}

VizizoCard::Volatile VizizoCard::state() const
{
    std::lock_guard lock(m_lock);
    return m_volatile;
}

int VizizoCard::powerEvents() const
{
    std::lock_guard lock(m_lock);
    return m_powerEvents;
}

void VizizoCard::setDeviceInfo(Bytes tlvs)
{
    std::lock_guard lock(m_lock);
    m_deviceInfo = std::move(tlvs);
}

void VizizoCard::addDfName(Bytes name, Bytes fcp)
{
    std::lock_guard lock(m_lock);
    m_dfNames[std::move(name)] = std::move(fcp);
}

void VizizoCard::clearVolatile()
{
    m_volatile = Volatile{};
}

Bytes VizizoCard::respond(const Bytes& apdu)
{
    std::lock_guard lock(m_lock);
    Bytes answer;
    if (apdu.size() >= 4 && apdu[0] == 0x00 && apdu[1] == 0xC0) {
        // GET RESPONSE must ask for exactly the length announced by the last 61 xx.
        const size_t announced = std::min(m_partSize, m_volatile.pending.size());
        const size_t asked = apdu.size() == 5 ? (apdu[4] == 0 ? 256 : apdu[4]) : 0;
        if (announced != 0 && asked != announced) {
            answer = withSw({}, static_cast<uint16_t>(0x6C00 | (announced & 0xFF)));
        } else {
            answer = nextPart();
        }
    } else {
        m_volatile.pending.clear();
        const auto found = apdu.size() >= 4 ? m_commands.find(static_cast<uint16_t>(apdu[0] << 8 | apdu[1]))
                                            : m_commands.end();
        if (found == m_commands.end()) {
            answer = withSw({}, apdu.size() >= 4 ? 0x6D00 : 0x6700);
        } else {
            answer = deliverReply(apdu, found->second(*this, apdu));
        }
    }
    return applyFault(apdu, std::move(answer));
}

Bytes VizizoCard::deliverReply(const Bytes&, Reply reply)
{
    if (reply.data.empty() || reply.sw != 0x9000 || m_delivery == Delivery::Direct) {
        return withSw(std::move(reply.data), reply.sw);
    }
    m_volatile.pending = std::move(reply.data);
    const size_t first = std::min(m_partSize, m_volatile.pending.size());
    return withSw({}, static_cast<uint16_t>(0x6100 | (first & 0xFF)));
}

// The next GET RESPONSE part: up to partSize pending bytes, then 61 xx for the rest or 90 00.
Bytes VizizoCard::nextPart()
{
    if (m_volatile.pending.empty()) {
        return withSw({}, 0x6985);
    }
    const size_t n = std::min(m_partSize, m_volatile.pending.size());
    Bytes part(m_volatile.pending.begin(), m_volatile.pending.begin() + static_cast<long>(n));
    m_volatile.pending.erase(m_volatile.pending.begin(), m_volatile.pending.begin() + static_cast<long>(n));
    const size_t rest = std::min(m_partSize, m_volatile.pending.size());
    return withSw(std::move(part), rest == 0 ? 0x9000 : static_cast<uint16_t>(0x6100 | (rest & 0xFF)));
}

Bytes VizizoCard::applyFault(const Bytes& apdu, Bytes answer)
{
    if (m_fault == Fault::None || m_faultTimes == 0) {
        return answer;
    }
    if (m_faultTimes > 0) {
        --m_faultTimes;
    }
    switch (m_fault) {
    case Fault::Empty:
        return {};
    case Fault::OneByte:
        return answer.empty() ? answer : Bytes{answer.front()};
    case Fault::Longer:
        return withSw(Bytes(expectedLength(apdu).value_or(0) + m_faultExtra, 0xA5), 0x9000);
    case Fault::Status:
        return withSw({}, m_faultSw);
    case Fault::Pull:
        throw PullCard{};
    case Fault::None:
        break;
    }
    return answer;
}

} // namespace vcard
