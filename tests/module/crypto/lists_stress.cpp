/*
 * Runs several threads that each, driven by their own seeded generator, import keys, allocate
 * contexts linked to a random live key, release contexts and clear keys. Each thread records in
 * its own Worker what it expects to survive. The shared key list and context lists are the only
 * state the threads have in common. After every thread joins, runListStress merges the records and
 * checks them against the global lists: every id must be unique, each listed key's link count must
 * equal the number of surviving contexts that name it, and the lists must hold exactly the
 * survivors. It then releases the remaining contexts and frees the key list, which must end up
 * empty.
 */
#include "tests/module/crypto/lists_stress.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "module/crypto/wrap_util.h"

namespace vardo_test {
namespace {

// A context the worker still holds. The type is kept because ctx_release needs it again, and the
// key is kept to predict clear_secret's status and the expected link counts.
struct Context
{
    ctx_handle* cell;
    int type;
    key_handle key;
};

// Per-thread record, written only by its own thread until the join, so it needs no lock.
struct Worker
{
    std::vector<int32_t> keyIds; // every id handed out, including removed objects
    // Handles read from each new cell, kept after release so that a handle given out twice
    // anywhere in the run shows up in the final uniqueness check.
    std::vector<int32_t> ctxIds;
    // Keys imported and not yet cleared; a set so a random one can be picked by offset and erased
    // by value.
    std::set<key_handle> liveKeys;
    std::vector<Context> liveContexts;
    // Capped at 10 entries by fail().
    std::vector<std::string> failures;
};

// Release callback for the 16-byte block that work() passes to ctx_alloc, and again to
// ctx_release.
void releaseState(void* state)
{
    std::free(state);
}

void fail(Worker& w, const std::string& what)
{
    // Keeps at most 10 messages per worker, so a fault that repeats every round does not flood the
    // report.
    if (w.failures.size() < 10) {
        w.failures.push_back(what);
    }
}

void work(Worker& w, unsigned seed, int rounds)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < rounds; ++i) {
        // Values 0 and 1 import a key, 2 allocates a context, and 3 releases one. Everything else
        // clears a key, including 3 when no context is held: so about 1/3 imports and 1/6
        // allocations.
        const unsigned action = rng() % 6;
        // Forced import when no key is live, because the allocation and clearing branches pick a
        // key with rng() % liveKeys.size(), which would divide by zero.
        if (action <= 1 || w.liveKeys.empty()) {
            uint8_t value[32];
            for (auto& b : value) {
                b = static_cast<uint8_t>(rng());
            }
            key_handle key = 0;
            if (import_plain(value, sizeof(value), LIB_KEY_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A, &key) !=
                0) {
                fail(w, "import_plain failed");
                // A failed import records nothing, so the later checks never expect this key.
                continue;
            }
            w.keyIds.push_back(key);
            w.liveKeys.insert(key);
        } else if (action == 2) {
            // Any context type, so all context lists take part.
            const int type = static_cast<int>(rng() % CTX_TYPE_COUNT);
            ctx_handle* cell = ctx_alloc(type, std::malloc(16), releaseState);
            if (cell == nullptr) {
                fail(w, "ctx_alloc failed");
                continue;
            }
            // Recorded right after allocation, so even a context that later fails to link counts
            // toward the uniqueness check.
            w.ctxIds.push_back(*cell);
            // Picks a random live key by advancing a set iterator; the set is non-empty here
            // because of the check above.
            auto keyIt = std::next(w.liveKeys.begin(), static_cast<long>(rng() % w.liveKeys.size()));
            ctx_node* node = nullptr;
            // The node is looked up by type and cell before linking. A failure in either step is
            // reported, but the context is still recorded.
            if (ctx_find(type, cell, &node) != 0 || ctx_link_key(node, *keyIt) != 0) {
                fail(w, "linking a new context failed");
            }
            w.liveContexts.push_back({cell, type, *keyIt});
        } else if (action == 3 && !w.liveContexts.empty()) {
            const size_t at = rng() % w.liveContexts.size();
            const Context c = w.liveContexts[at];
            // Dropped from the record before release, so the record never names a freed cell.
            w.liveContexts.erase(w.liveContexts.begin() + static_cast<long>(at));
            ctx_release(c.type, c.cell, releaseState);
        } else {
            // Removal must succeed exactly when no context of ours links the key.
            const key_handle key =
                *std::next(w.liveKeys.begin(), static_cast<long>(rng() % w.liveKeys.size()));
            bool linked = false;
            // Only this worker's contexts are scanned, because contexts link only keys imported by
            // their own worker.
            for (const Context& c : w.liveContexts) {
                linked = linked || c.key == key;
            }
            const uint32_t status = clear_secret(key);
            // Example: a key named by one held context must give VESTRA_E_KEY_LINKED. The same key
            // with no such context must give VESTRA_OK.
            if (status != (linked ? VESTRA_E_KEY_LINKED : VESTRA_OK)) {
                fail(w, "clear_secret gave an unexpected status");
            }
            // A refused key stays live and may be picked again after its contexts are released.
            if (status == VESTRA_OK) {
                w.liveKeys.erase(key);
            }
        }
    }
}

} // namespace

// Workers are created before any thread starts and are read only after all have joined.
std::vector<std::string> runListStress(int threads, int rounds)
{
    std::vector<Worker> workers(static_cast<size_t>(threads));
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            // Seeds 1234, 1235, … give each thread a distinct but repeatable sequence of actions.
            pool.emplace_back(work, std::ref(workers[static_cast<size_t>(t)]),
                              1234u + static_cast<unsigned>(t), rounds);
        }
        // All threads must have joined before the workers and the global lists are read.
        for (auto& th : pool) {
            th.join();
        }
    }

    std::vector<std::string> failures;
    std::set<int32_t> ids;
    size_t handedOut = 0;
    std::set<key_handle> survivingKeys;
    std::set<ctx_handle> survivingContexts;
    std::map<key_handle, int32_t> expectedLinks;
    for (const Worker& w : workers) {
        failures.insert(failures.end(), w.failures.begin(), w.failures.end());
        ids.insert(w.keyIds.begin(), w.keyIds.end());
        ids.insert(w.ctxIds.begin(), w.ctxIds.end());
        // If two handles collide, the set holds fewer entries than were handed out. Example: 3 ids
        // with one repeated give a set of 2, not 3.
        handedOut += w.keyIds.size() + w.ctxIds.size();
        survivingKeys.insert(w.liveKeys.begin(), w.liveKeys.end());
        for (const Context& c : w.liveContexts) {
            survivingContexts.insert(*c.cell);
            // Counts, per key, the surviving contexts from all workers that link it.
            ++expectedLinks[c.key];
        }
    }
    if (ids.size() != handedOut) {
        failures.push_back("an id was handed out twice");
    }

    std::set<key_handle> listedKeys;
    // The key list is walked without a lock because every thread has already joined.
    for (const klist_node* k = khead; k != nullptr; k = k->next) {
        listedKeys.insert(k->handle);
        const auto it = expectedLinks.find(k->handle);
        // A listed key that no surviving context names must have a link count of 0.
        if (k->link_count != (it == expectedLinks.end() ? 0 : it->second)) {
            failures.push_back("link count of key " + std::to_string(k->handle) +
                               " does not match its contexts");
        }
    }
    std::set<ctx_handle> listedContexts;
    // All five context lists are merged, since a context's type decides which list holds it.
    for (ctx_node* head : {chead_rng, chead_cipher, chead_digest, chead_mac, chead_eds}) {
        for (const ctx_node* c = head; c != nullptr; c = c->next) {
            listedContexts.insert(c->handle);
        }
    }
    if (listedKeys != survivingKeys) {
        failures.push_back("the key list does not hold exactly the surviving keys");
    }
    if (listedContexts != survivingContexts) {
        failures.push_back("the context lists do not hold exactly the surviving contexts");
    }

    // Surviving contexts are released first so that every key's link count drops to zero before
    // klist_free.
    for (Worker& w : workers) {
        for (const Context& c : w.liveContexts) {
            ctx_release(c.type, c.cell, releaseState);
        }
    }
    // The list head is checked as well as the status, so a freed list must also leave khead null.
    if (klist_free() != VESTRA_OK || khead != nullptr) {
        failures.push_back("keys still linked after every context was freed");
    }
    return failures;
}

} // namespace vardo_test
