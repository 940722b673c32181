#include "Card.h"

#include <algorithm>
#include <memory>

namespace vcard {

Card& Card::on(Bytes prefix, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back({std::move(prefix), std::move(handler)});
    return *this;
}

Card& Card::on(Bytes prefix, Bytes answer)
{
    return on(std::move(prefix), [answer = std::move(answer)](const Bytes&) { return answer; });
}

Card& Card::onSequence(Bytes prefix, std::vector<Bytes> answers)
{
    auto next = std::make_shared<size_t>(0);
    return on(std::move(prefix), [answers = std::move(answers), next](const Bytes&) {
        const Bytes& answer = answers.at(std::min(*next, answers.size() - 1));
        ++*next;
        return answer;
    });
}

Card& Card::otherwise(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_otherwise = std::move(handler);
    return *this;
}

Card& Card::onPower(PowerHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_power = std::move(handler);
    return *this;
}

void Card::power(Power event)
{
    PowerHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_power;
    }
    if (handler) {
        handler(event);
    }
}

Bytes Card::answer(const Bytes& command)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(command);
        if (m_pullAt > 0 && --m_pullAt == 0) {
            throw PullCard{};
        }
        const Rule* best = nullptr;
        for (const Rule& rule : m_rules) {
            const bool matches = rule.prefix.size() <= command.size() &&
                                 std::equal(rule.prefix.begin(), rule.prefix.end(), command.begin());
            if (matches && (best == nullptr || rule.prefix.size() >= best->prefix.size())) {
                best = &rule;
            }
        }
        handler = best != nullptr ? best->handler : m_otherwise;
    }
    if (!handler) {
        return {0x6D, 0x00};
    }
    return handler(command);
}

void Card::pullAt(size_t n)
{
    std::lock_guard lock(m_mutex);
    m_pullAt = n;
}

std::vector<Bytes> Card::log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void Card::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

} // namespace vcard
