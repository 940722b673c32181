#include "QuorraToken.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "common/Settings.h"
#include "gost_testcore.h"

namespace quorra_card {

namespace {

const Bytes OK = {0x90, 0x00};
const Bytes NOT_FOUND = {0x6A, 0x82};
const Bytes BLOCKED = {0x69, 0x83};
const Bytes WRONG_DATA = {0x6A, 0x80};

Bytes withOk(Bytes data)
{
    data.insert(data.end(), OK.begin(), OK.end());
    return data;
}

// Records of one-byte tag, one-byte length (or 00 Lh Ll) and value; nullopt for a malformed list.
std::optional<std::vector<std::pair<uint8_t, Bytes>>> parseRecords(const Bytes& data)
{
    std::vector<std::pair<uint8_t, Bytes>> out;
    size_t pos = 0;
    while (pos < data.size()) {
        if (pos + 2 > data.size()) {
            return std::nullopt;
        }
        const uint8_t tag = data[pos];
        size_t length = data[pos + 1];
        pos += 2;
        // 00 Lh Ll is only written for values over 255 bytes; a lone 00 is an empty value.
        if (length == 0 && pos + 2 <= data.size()) {
            const size_t extended = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
            if (extended > 255 && extended <= data.size() - pos - 2) {
                length = extended;
                pos += 2;
            }
        }
        if (length > data.size() - pos) {
            return std::nullopt;
        }
        out.emplace_back(tag, Bytes(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                    data.begin() + static_cast<std::ptrdiff_t>(pos + length)));
        pos += length;
    }
    return out;
}

} // namespace

Bytes atr(uint8_t model, uint8_t state)
{
    Bytes out = {0x3B, 0x9B, 0x96, 0x01, 0x80, 0x31, 0x01, 0x61, 0x00, 0x73, 0x00, 0x21, model, 0x81, state};
    uint8_t tck = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        tck ^= out[i];
    }
    out.push_back(tck);
    return out;
}

Bytes commandData(const Bytes& command)
{
    if (command.size() <= 5) {
        return {};
    }
    if (command[4] == 0 && command.size() >= 7) {
        const size_t length = static_cast<size_t>(command[5]) << 8 | command[6];
        if (command.size() >= 7 + length) {
            return Bytes(command.begin() + 7, command.begin() + 7 + static_cast<std::ptrdiff_t>(length));
        }
        return {};
    }
    const size_t length = command[4];
    if (command.size() < 5 + length) {
        return {};
    }
    return Bytes(command.begin() + 5, command.begin() + 5 + static_cast<std::ptrdiff_t>(length));
}

Token::Token() : m_d(GTC_MAX_SIZE), m_xy(2 * GTC_MAX_SIZE)
{
    const gtc_curve* curve = gtc_curve_by_id(42);
    if (curve == nullptr || gtc_keygen(curve, m_d.data(), m_xy.data()) != GTC_OK) {
        throw std::runtime_error("device key generation failed");
    }
}

void Token::attach(vcard::Card& card)
{
    const std::weak_ptr<Token> self = weak_from_this();
    auto bind = [self](Bytes (Token::*method)(const Bytes&)) {
        return [self, method](const Bytes& command) {
            const auto token = self.lock();
            if (!token) {
                return NOT_FOUND;
            }
            return ((*token).*method)(commandData(command));
        };
    };
    card.on({0x00, 0xF5, 0x00, 0x00}, [self](const Bytes&) {
        const auto token = self.lock();
        return token ? token->status() : NOT_FOUND;
    });
    card.on({0x00, 0x20, 0x01, 0x01}, bind(&Token::open));
    card.on({0x00, 0x20, 0x02, 0x01}, bind(&Token::close));
    card.on({0x00, 0x24, 0x01, 0x01}, bind(&Token::change));
    card.on({0x00, 0x2A, 0x9E, 0x80}, bind(&Token::signAttributes));
    card.on({0x00, 0xF0, 0x01, 0x00}, bind(&Token::activate));
}

std::shared_ptr<vcard::Card> Token::makeCard(const std::shared_ptr<Token>& token, uint8_t atrState)
{
    auto card = std::make_shared<vcard::Card>(atr(0x50, atrState));
    token->attach(*card);
    return card;
}

State Token::state() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void Token::update(const std::function<void(State&)>& change)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    change(m_state);
}

Bytes Token::status()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state.statusRecords) {
        return withOk(*m_state.statusRecords);
    }
    Bytes out = {0x95, static_cast<uint8_t>(m_state.serial.size())};
    out.insert(out.end(), m_state.serial.begin(), m_state.serial.end());
    if (m_state.pinState) {
        out.insert(out.end(), {0x96, 0x01, *m_state.pinState});
    }
    if (m_state.tries) {
        out.insert(out.end(), {0x97, 0x01, *m_state.tries});
    }
    return withOk(out);
}

Bytes Token::open(const Bytes& data)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    uint8_t tries = m_state.tries.value_or(m_state.maxTries);
    if (tries == 0) {
        return BLOCKED;
    }
    if (std::string(data.begin(), data.end()) == m_state.pin) {
        m_state.tries = m_state.maxTries;
        m_state.sessionOpen = true;
        return withOk(m_state.handle);
    }
    --tries;
    m_state.tries = tries;
    if (tries == 0) {
        return BLOCKED;
    }
    return {0x63, static_cast<uint8_t>(0xC0 | (tries & 0x0F))};
}

Bytes Token::close(const Bytes& data)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state.sessionOpen || data != m_state.handle) {
        return NOT_FOUND;
    }
    m_state.sessionOpen = false;
    return OK;
}

Bytes Token::change(const Bytes& data)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto records = parseRecords(data);
    if (!m_state.sessionOpen || !records || records->size() != 2 || (*records)[0].first != 0x01 ||
        (*records)[1].first != 0x02) {
        return NOT_FOUND;
    }
    const Bytes& oldPin = (*records)[0].second;
    if (std::string(oldPin.begin(), oldPin.end()) != m_state.pin) {
        return NOT_FOUND;
    }
    const Bytes& newPin = (*records)[1].second;
    m_state.pin.assign(newPin.begin(), newPin.end());
    m_state.pinState = 0x00;
    return OK;
}

Bytes Token::signAttributes(const Bytes& data)
{
    Bytes attributes;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto records = parseRecords(data);
        if (!m_state.sessionOpen || !records || records->size() != 2 || (*records)[0].first != 0x82 ||
            (*records)[0].second != m_state.handle || (*records)[1].first != 0x01) {
            return NOT_FOUND;
        }
        attributes = (*records)[1].second;
    }
    Bytes signature = sign(attributes);
    if (signature.empty()) {
        return {0x6F, 0x00};
    }
    return withOk(std::move(signature));
}

// The token takes only its own activation code (tag 01) with 400 random bytes (tag 02).
Bytes Token::activate(const Bytes& data)
{
    const std::string_view code = QUORRA_ACTIVATION_CODE;
    const auto records = parseRecords(data);
    if (!records || records->size() != 2 || (*records)[0].first != 0x01 ||
        (*records)[0].second != Bytes(code.begin(), code.end()) || (*records)[1].first != 0x02 ||
        (*records)[1].second.size() != 400) {
        return WRONG_DATA;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_state.activation = data;
    return OK;
}

Bytes Token::sign(const Bytes& message) const
{
    const gtc_curve* curve = gtc_curve_by_id(42);
    Bytes digest(gtc_digest_size(GTC_STREEBOG_512));
    Bytes rs(2 * GTC_MAX_SIZE);
    if (gtc_digest_once(GTC_STREEBOG_512, message.data(), message.size(), digest.data()) != GTC_OK) {
        return {};
    }
    // The core reads e big-endian; GOST R 34.10 takes the digest as a little-endian number.
    std::reverse(digest.begin(), digest.end());
    if (gtc_sign(curve, m_d.data(), digest.data(), digest.size(), rs.data()) != GTC_OK) {
        return {};
    }
    return rs;
}

} // namespace quorra_card
