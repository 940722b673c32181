#pragma once
// Card answers for the in-process transport taken from fuzzer input: each a length byte and that
// many bytes (fewer when the input ends), in turn; when they run out the card answers 90 00.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardo_test {

class AnswerScript
{
public:
    using Bytes = std::vector<uint8_t>;

    AnswerScript(const uint8_t* data, size_t size)
    {
        for (size_t at = 0; at < size;) {
            const size_t n = data[at++];
            const size_t take = n < size - at ? n : size - at;
            m_answers.emplace_back(data + at, data + at + take);
            at += take;
        }
    }
    Bytes next() { return m_next < m_answers.size() ? m_answers[m_next++] : Bytes{0x90, 0x00}; }
    size_t size() const { return m_answers.size(); }

private:
    std::vector<Bytes> m_answers;
    size_t m_next = 0;
};

} // namespace vardo_test
