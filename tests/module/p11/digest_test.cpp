// Digests through the built library in a session on the software-token slot 0, with no PC/SC
// service to reach: every CKF_DIGEST mechanism against published vectors and against OpenSSL (the
// GOST engine and provider, SHA-1/2, MD5) and nettle (MD2); the mechanism parameter; the size
// queries and the ends of the operation.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "module/crypto/digest.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/SoftSlot.h"

namespace p11_digest_test {

namespace {

using oracle::Bytes;

// Computes digests through the module's function list in one session of slot 0 and checks each
// result against a second implementation or a published value. rows() is the table the first test
// walks: each mechanism's digest length, a reference function and, for some mechanisms, the
// OpenSSL GOST engine name. The SoftDigest helpers start each digest with init and finish it with
// C_Digest or C_DigestFinal, so the session is free again for the next one.
constexpr CK_MECHANISM_TYPE STREEBOG_256 = 0xD4321012;
constexpr CK_MECHANISM_TYPE STREEBOG_512 = 0xD4321013;

// The GOST engine is wrong for the empty GOST R 34.11-94 message; nettle follows RFC 5831 there.
Bytes gost94CryptoPro(const Bytes& data)
{
    return data.empty() ? oracle::nettleDigest("gosthash94cp", data) : oracle::evpDigest("md_gost94", data);
}

struct DigestRow
{
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    // The size the reference must produce; the first test asserts it before comparing.
    size_t length;
    std::function<Bytes(const Bytes&)> reference;
    const char* engineName; // `openssl dgst -engine gost -<name>`, or null
    const char* abc;        // published digest of "abc"
};

const std::vector<DigestRow>& rows()
{
    // Each row keeps its own closure holding the EVP name. The names are string literals, so they
    // outlive the static table.
    auto evp = [](const char* name) { return [name](const Bytes& d) { return oracle::evpDigest(name, d); }; };
    static const std::vector<DigestRow> table = {
        {"GOSTR3411", CKM_GOSTR3411, 32, gost94CryptoPro, "md_gost94",
         "b285056dbf18d7392d7677369524dd14747459ed8143997e163b2986f92fd42c"},
        {"Streebog256", STREEBOG_256, 32, evp("md_gost12_256"), "md_gost12_256",
         "4e2919cf137ed41ec4fb6270c61826cc4fffb660341e0af3688cd0626d23b481"},
        {"Streebog512", STREEBOG_512, 64, evp("md_gost12_512"), "md_gost12_512",
         "28156e28317da7c98f4fe2bed6b542d0dab85bb224445fcedaf75d46e26d7eb8"
         "d5997f3e0915dd6b7f0aab08d9c8beb0d8c64bae2ab8b3c8c6bc53b3bf0db728"},
        {"MD2", CKM_MD2, 16, [](const Bytes& d) { return oracle::nettleDigest("md2", d); }, nullptr,
         "da853b0d3f88d99b30283a69e6ded6bb"},
        {"MD5", CKM_MD5, 16, evp("MD5"), nullptr, "900150983cd24fb0d6963f7d28e17f72"},
        {"SHA1", CKM_SHA_1, 20, evp("SHA1"), nullptr, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA224", CKM_SHA224, 28, evp("SHA224"), nullptr,
         "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {"SHA256", CKM_SHA256, 32, evp("SHA256"), nullptr,
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA384", CKM_SHA384, 48, evp("SHA384"), nullptr,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
         "8086072ba1e7cc2358baeca134c825a7"},
        {"SHA512", CKM_SHA512, 64, evp("SHA512"), nullptr,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    return table;
}

// Digests in a session of slot 0.
class SoftDigest : public vardo_test::SoftSlotTest
{
protected:
    // Fetches a function from the module's CK_FUNCTION_LIST by member pointer, so each call goes
    // through the table the library exports.
    template <typename F> F p(F CK_FUNCTION_LIST::*f) const { return module->list()->*f; }

    CK_RV init(CK_MECHANISM_TYPE mechanism, const Bytes* parameter = nullptr) const
    {
        CK_MECHANISM m{mechanism, nullptr, 0};
        if (parameter != nullptr) {
            m.pParameter = const_cast<uint8_t*>(parameter->data());
            m.ulParameterLen = parameter->size();
        }
        return p(&CK_FUNCTION_LIST::C_DigestInit)(session, &m);
    }

    // One call of C_Digest after C_DigestInit.
    Bytes oneShot(CK_MECHANISM_TYPE mechanism, const Bytes& data, const Bytes* parameter = nullptr) const
    {
        EXPECT_EQ(init(mechanism, parameter), CKR_OK);
        // 64 bytes fit the longest digests in the table, SHA-512 and Streebog-512. The result is
        // cut back to the length the module reports.
        Bytes out(64);
        CK_ULONG length = out.size();
        Bytes copy = data;
        // The reservation forces an allocation, so data() is non-null even for an empty message.
        // C_Digest refuses null data, as SizeQueriesKeepTheOperation shows.
        copy.reserve(copy.size() + 1); // an empty message still has an address
        EXPECT_EQ(p(&CK_FUNCTION_LIST::C_Digest)(session, copy.data(), copy.size(), out.data(), &length), CKR_OK);
        out.resize(length);
        return out;
    }

    // C_DigestUpdate over pieces of the given sizes (the last one takes the rest), then C_DigestFinal.
    Bytes inPieces(CK_MECHANISM_TYPE mechanism, const Bytes& data, size_t piece) const
    {
        EXPECT_EQ(init(mechanism), CKR_OK);
        Bytes copy = data;
        // For an empty message the loop never runs, so C_DigestFinal follows C_DigestInit
        // directly. For 10 bytes with piece 4, the updates take 4, 4 and 2 bytes.
        for (size_t at = 0; at < copy.size(); at += piece) {
            const size_t n = std::min(piece, copy.size() - at);
            EXPECT_EQ(p(&CK_FUNCTION_LIST::C_DigestUpdate)(session, copy.data() + at, n), CKR_OK);
        }
        Bytes out(64);
        CK_ULONG length = out.size();
        EXPECT_EQ(p(&CK_FUNCTION_LIST::C_DigestFinal)(session, out.data(), &length), CKR_OK);
        out.resize(length);
        return out;
    }

    std::string engineDigest(const char* name, const Bytes& data) const
    {
        const std::string file = folder() + "/message";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // With -r, OpenSSL prints the hex digest, a space and the file name; the text before the
        // first space is compared with oracle::hex output.
        const std::string out = oracle::opensslCli(std::string("dgst -engine gost -") + name + " -r " + file);
        return out.substr(0, out.find(' '));
    }

};

using F = CK_FUNCTION_LIST;

TEST_F(SoftDigest, EveryMechanismMatchesPublishedVectorsAndTheReferences)
{
    oracle::SeededBytes random(0xd16e57);
    const Bytes abc = {'a', 'b', 'c'};
    for (const DigestRow& row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(oracle::hex(oneShot(row.mechanism, abc)), row.abc);
        // The sizes straddle block edges. 55 bytes still pad into one 64-byte block but 56 need a
        // second, 64 and 65 sit on either side of one block, 128 is one SHA-512 block, and 70001
        // spans many blocks.
        for (size_t size : {0, 1, 31, 55, 56, 64, 65, 128, 1000, 70001}) {
            SCOPED_TRACE(size);
            const Bytes data = random.next(size);
            const Bytes expected = row.reference(data);
            ASSERT_EQ(expected.size(), row.length);
            EXPECT_EQ(oracle::hex(oneShot(row.mechanism, data)), oracle::hex(expected));
            // The same data, split into pieces of a random size of at least one byte, must give
            // the one-part digest.
            EXPECT_EQ(oracle::hex(inPieces(row.mechanism, data, 1 + random.below(70))), oracle::hex(expected));
        }
        // Only the GOST rows name an engine digest, and those rows are also checked against the
        // command-line tool on 1000 bytes.
        if (row.engineName != nullptr) {
            const Bytes data = random.next(1000);
            EXPECT_EQ(oracle::hex(oneShot(row.mechanism, data)), engineDigest(row.engineName, data));
        }
    }
}

TEST_F(SoftDigest, TheParameterIsTheGost94StartVectorAndIgnoredElsewhere)
{
    oracle::SeededBytes random(0x57a27);
    const Bytes data = random.next(100);
    const Bytes zeros(32, 0);
    const Bytes start = random.next(32);

    // An all-zero 32-byte start vector gives the same CryptoPro digest as the references.
    EXPECT_EQ(oneShot(CKM_GOSTR3411, data, &zeros), gost94CryptoPro(data));
    // The library's own front end with that start vector.
    ctx_handle* ctx = digest_alloc();
    ASSERT_NE(ctx, nullptr);
    // The library's digest front end, run directly with the random start vector, serves as the
    // reference for the module's result.
    ASSERT_EQ(digest_init(ctx, 4, 7, start.data(), 32), 0u);
    ASSERT_EQ(digest_update(ctx, data.data(), static_cast<int32_t>(data.size())), 0u);
    Bytes expected(DIGEST_MAX_LENGTH);
    int32_t length = 0;
    ASSERT_EQ(digest_dofinal(ctx, expected.data(), &length), 0u);
    digest_free(ctx);
    expected.resize(static_cast<size_t>(length));
    const Bytes withStart = oneShot(CKM_GOSTR3411, data, &start);
    EXPECT_EQ(withStart, expected);
    // A non-zero start vector must change the digest, which shows the parameter is really used.
    EXPECT_NE(withStart, gost94CryptoPro(data));

    // For other mechanisms a 32-byte parameter is accepted and has no effect.
    EXPECT_EQ(oneShot(CKM_SHA256, data, &start), oracle::evpDigest("SHA256", data));
    EXPECT_EQ(oneShot(STREEBOG_256, data, &start), oracle::evpDigest("md_gost12_256", data));

    // The DER of id-GostR3411-94-CryptoProParamSet is no start vector.
    const Bytes oid = oracle::unhex("06 07 2a 85 03 02 02 1e 01");
    // Only a 32-byte start vector is taken here: the 9-byte DER is refused, and so is a 33-byte
    // parameter for SHA-256, even though SHA-256 otherwise ignores its value.
    EXPECT_EQ(init(CKM_GOSTR3411, &oid), CKR_MECHANISM_PARAM_INVALID);
    const Bytes longer(33, 1);
    EXPECT_EQ(init(CKM_SHA256, &longer), CKR_MECHANISM_PARAM_INVALID);
    // Nothing was started by the refusals.
    EXPECT_EQ(init(CKM_SHA256), CKR_OK);
}

TEST_F(SoftDigest, RefusedMechanismsAndArguments)
{
    EXPECT_EQ(init(CKM_SHA256_HMAC), CKR_MECHANISM_INVALID);
    EXPECT_EQ(init(0xD4321006), CKR_MECHANISM_INVALID);
    EXPECT_EQ(p(&F::C_DigestInit)(session, nullptr), CKR_ARGUMENTS_BAD);
    // With both an invalid session and a null mechanism, the session error comes back, so the
    // handle is checked first.
    EXPECT_EQ(p(&F::C_DigestInit)(session + 100, nullptr), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(init(CKM_SHA256), CKR_OK);
    // A second C_DigestInit fails while an operation is active, whatever the mechanism.
    EXPECT_EQ(init(CKM_SHA256), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(init(CKM_MD5), CKR_OPERATION_ACTIVE);
    // The dual functions are not offered.
    CK_ULONG length = 0;
    EXPECT_EQ(p(&F::C_DigestEncryptUpdate)(session, nullptr, 0, nullptr, &length), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(p(&F::C_DecryptDigestUpdate)(session, nullptr, 0, nullptr, &length), CKR_FUNCTION_NOT_SUPPORTED);
}

// Size queries and short buffers keep the operation; the one-part call without data ends it.
TEST_F(SoftDigest, SizeQueriesKeepTheOperation)
{
    struct Call
    {
        const char* name;
        bool updateFirst;
        std::function<CK_RV(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR)> call;
    };
    Bytes data = {'a', 'b', 'c'};
    const std::vector<Call> calls = {
        {"C_Digest", false,
         [&](CK_SESSION_HANDLE s, CK_BYTE_PTR out, CK_ULONG_PTR length) {
             return p(&F::C_Digest)(s, data.data(), data.size(), out, length);
         }},
        {"C_DigestFinal", true,
         [&](CK_SESSION_HANDLE s, CK_BYTE_PTR out, CK_ULONG_PTR length) {
             return p(&F::C_DigestFinal)(s, out, length);
         }},
    };
    const Bytes expected = oracle::evpDigest("md_gost12_256", data);
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(init(STREEBOG_256), CKR_OK);
        if (c.updateFirst) {
            // C_DigestFinal needs the data fed in first, while C_Digest carries the data itself.
            ASSERT_EQ(p(&F::C_DigestUpdate)(session, data.data(), data.size()), CKR_OK);
        }
        CK_ULONG length = 0;
        // A null buffer asks only for the size and leaves the operation running.
        EXPECT_EQ(c.call(session, nullptr, &length), CKR_OK);
        EXPECT_EQ(length, 32u);
        // The 0xEE fill makes any byte the successful call leaves unwritten fail the comparison
        // with the digest.
        Bytes out(32, 0xEE);
        length = 31;
        // One byte short fails, reports the needed 32 and keeps the operation, so the next call
        // can still finish it.
        EXPECT_EQ(c.call(session, out.data(), &length), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, 32u);
        length = 32;
        EXPECT_EQ(c.call(session, out.data(), &length), CKR_OK);
        EXPECT_EQ(length, 32u);
        EXPECT_EQ(out, expected);
        // Ended.
        EXPECT_EQ(c.call(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
    }

    // C_Digest without data ends the operation.
    ASSERT_EQ(init(STREEBOG_256), CKR_OK);
    Bytes out(32);
    CK_ULONG length = out.size();
    // Null data is refused, and the refusal ends the operation, as the following update shows.
    EXPECT_EQ(p(&F::C_Digest)(session, nullptr, 0, out.data(), &length), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p(&F::C_DigestUpdate)(session, data.data(), data.size()), CKR_OPERATION_NOT_INITIALIZED);

    // C_DigestUpdate without data ends it too.
    ASSERT_EQ(init(CKM_SHA_1), CKR_OK);
    // Any failure code is accepted; what matters is that the operation is gone afterwards.
    EXPECT_NE(p(&F::C_DigestUpdate)(session, nullptr, 5), CKR_OK);
    EXPECT_EQ(p(&F::C_DigestFinal)(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(SoftDigest, ClosingTheSessionEndsTheOperation)
{
    ASSERT_EQ(init(CKM_SHA512), CKR_OK);
    Bytes data(10, 1);
    ASSERT_EQ(p(&F::C_DigestUpdate)(session, data.data(), data.size()), CKR_OK);
    ASSERT_EQ(p(&F::C_CloseSession)(session), CKR_OK);
    // The reopened session starts with no digest in progress, and a fresh init on it succeeds.
    ASSERT_EQ(p(&F::C_OpenSession)(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    Bytes out(64);
    CK_ULONG length = out.size();
    EXPECT_EQ(p(&F::C_DigestFinal)(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(init(CKM_SHA512), CKR_OK);
}

} // namespace

} // namespace p11_digest_test
