#pragma once
// Digest contexts for tests: one message through digest_init / digest_update / digest_dofinal,
// fed at once, byte by byte or cut at given points.

#include <string>
#include <vector>

#include "module/crypto/digest.h"
#include "tests/module/crypto/ListsFixture.h"

namespace vardo_test {

// An algorithm choice of the front end; vector is the GOST R 34.11-94 start vector.
struct DigestChoice
{
    const char* name;
    int32_t alg;
    int32_t param;
    Bytes vector = Bytes(32, 0);
};

inline Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline uint32_t initDigest(ctx_handle* ctx, const DigestChoice& choice)
{
    return digest_init(ctx, choice.alg, choice.param, choice.vector.data(),
                       static_cast<int32_t>(choice.vector.size()));
}

// Finishes the context's message; fails the test on a bad status.
inline Bytes finish(ctx_handle* ctx)
{
    Bytes out(DIGEST_MAX_LENGTH, 0xee);
    int32_t length = -1;
    EXPECT_EQ(digest_dofinal(ctx, out.data(), &length), VESTRA_OK);
    EXPECT_GT(length, 0);
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
}

// Feeds data in pieces that end at the given cut points (ascending, each below data.size()).
inline void feed(ctx_handle* ctx, const Bytes& data, const std::vector<size_t>& cuts)
{
    size_t at = 0;
    for (size_t cut : cuts) {
        ASSERT_EQ(digest_update(ctx, data.data() + at, static_cast<int32_t>(cut - at)), VESTRA_OK);
        at = cut;
    }
    ASSERT_EQ(digest_update(ctx, data.data() + at, static_cast<int32_t>(data.size() - at)), VESTRA_OK);
}

inline std::vector<size_t> everyByte(size_t size)
{
    std::vector<size_t> cuts;
    for (size_t i = 1; i < size; ++i) {
        cuts.push_back(i);
    }
    return cuts;
}

// A fresh context: init, the pieces, final step, free.
inline Bytes digestOf(const DigestChoice& choice, const Bytes& data, const std::vector<size_t>& cuts = {})
{
    ctx_handle* ctx = digest_alloc();
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(initDigest(ctx, choice), VESTRA_OK);
    feed(ctx, data, cuts);
    Bytes out = finish(ctx);
    digest_free(ctx);
    return out;
}

} // namespace vardo_test
