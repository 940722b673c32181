#pragma once
// GoogleTest fixture owning a card bench per test: a private pcscd whose two vpcd readers carry the
// name readerName() returns. The test is skipped, with the reason, when the process cannot have
// private namespaces (not root, no unshare).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PcscBench.h"

namespace vcard {

class BenchTest : public ::testing::Test
{
protected:
    // Friendly name of the bench readers; override for another (the empty name gives no reader).
    virtual std::string readerName() const { return "Morvane Virtual Reader"; }

    // A subclass that overrides SetUp calls this first and returns when IsSkipped().
    void SetUp() override
    {
        const std::string why = PcscBench::enterPrivateNamespaces();
        if (!why.empty()) {
            GTEST_SKIP() << "card bench unavailable: " << why;
        }
        m_bench = std::make_unique<PcscBench>(readerName());
    }

    void TearDown() override
    {
        m_insertions.clear();
        m_bench.reset();
    }

    PcscBench& bench() { return *m_bench; }
    // A new service with the same readers in place of the current one; the cards are out.
    void restartBench()
    {
        m_insertions.clear();
        m_bench.reset();
        m_bench = std::make_unique<PcscBench>(readerName());
    }

    // Inserts a card for the rest of the test and returns it for scripting and its log.
    std::shared_ptr<Card> insert(std::shared_ptr<Card> card, int slot = 0)
    {
        m_insertions.push_back(m_bench->insert(card, slot));
        return card;
    }
    Insertion& insertion(size_t index = 0) { return *m_insertions.at(index); }
    size_t insertions() const { return m_insertions.size(); }

private:
    std::unique_ptr<PcscBench> m_bench;
    std::vector<std::unique_ptr<Insertion>> m_insertions;
};

} // namespace vcard
