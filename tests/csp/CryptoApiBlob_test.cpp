#include "csp/CryptoApiBlob.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "csp/CryptoApiError.h"

namespace csp_cryptoapiblob_test {

namespace {

// Blob header, magic, bit length, and what follows.
zs::Bytes blob(uint32_t bits, const zs::Bytes& rest)
{
    zs::Bytes bytes = {0x06, 0x20, 0x00, 0x00, 0x49, 0x2E, 0x00, 0x00, 'M', 'A', 'G', '1'};
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// DER of a GOST key's parameters: SEQUENCE { OID 1.2.643.2.2.35.1, OID 1.2.643.7.1.1.2.2 }.
const zs::Bytes PARAMS = {0x30, 0x13, 0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01,
                          0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02};

zs::Bytes range(uint8_t first, uint8_t last)
{
    zs::Bytes bytes;
    for (int b = first; b <= last; ++b) {
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return bytes;
}

zs::Bytes concat(zs::Bytes a, const zs::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void expectBadData(const zs::Bytes& bytes, bool rsa)
{
    try {
        if (rsa) {
            capi::rsaPublicKeyFromBlob(bytes);
        } else {
            capi::gostPublicKeyFromBlob(bytes);
        }
        FAIL() << "blob of " << bytes.size() << " bytes accepted";
    } catch (const capi::Error& e) {
        EXPECT_EQ(e.code(), 0x80090005u);
    }
}

TEST(CapiBlob, GostKeyHalvesAreReversedSeparately)
{
    const zs::Bytes key = capi::gostPublicKeyFromBlob(blob(512, concat(PARAMS, range(0x01, 0x40))));
    zs::Bytes expected = range(0x01, 0x20);
    std::reverse(expected.begin(), expected.end());
    zs::Bytes y = range(0x21, 0x40);
    std::reverse(y.begin(), y.end());
    expected = concat(expected, y);
    EXPECT_EQ(key, expected);
    EXPECT_EQ(key.front(), 0x20);
    EXPECT_EQ(key.back(), 0x21);
}

TEST(CapiBlob, GostKeyIgnoresBytesAfterTheKey)
{
    const zs::Bytes key = capi::gostPublicKeyFromBlob(blob(16, concat(PARAMS, {0x01, 0x02, 0xEE, 0xEE})));
    EXPECT_EQ(key, (zs::Bytes{0x01, 0x02}));
}

TEST(CapiBlob, BitLengthUnderEightGivesNoKey)
{
    EXPECT_TRUE(capi::gostPublicKeyFromBlob(blob(0, {})).empty());
    EXPECT_TRUE(capi::gostPublicKeyFromBlob(blob(7, PARAMS)).empty());
    EXPECT_TRUE(capi::rsaPublicKeyFromBlob(blob(0, {0x03, 0, 0, 0})).modulus.empty());
    EXPECT_EQ(capi::rsaPublicKeyFromBlob(blob(7, {0x03, 0, 0, 0})).exponent, 3u);
}

TEST(CapiBlob, GostBlobShorterThanItsLengthsIsRefused)
{
    const zs::Bytes whole = blob(512, concat(PARAMS, range(0x01, 0x40)));
    // Cut anywhere: header, bit length, parameters, key.
    for (size_t size : {size_t{0}, size_t{11}, size_t{15}, size_t{16}, size_t{17}, size_t{20},
                        PARAMS.size() + 16, whole.size() - 1}) {
        SCOPED_TRACE(size);
        expectBadData(zs::Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)), false);
    }
    // A declared length beyond the blob, also one whose byte count overflows 32 bits.
    expectBadData(blob(520, concat(PARAMS, range(0x01, 0x40))), false);
    expectBadData(blob(0xFFFFFFF8, concat(PARAMS, range(0x01, 0x40))), false);
    // Parameters whose length byte points past the end.
    zs::Bytes params = PARAMS;
    params[1] = 0x7F;
    expectBadData(blob(512, concat(params, range(0x01, 0x40))), false);
}

TEST(CapiBlob, GostParametersMustBeAShortFormSequence)
{
    zs::Bytes longForm = PARAMS;
    longForm[1] = 0x81;
    expectBadData(blob(512, concat(longForm, range(0x01, 0x40))), false);
    zs::Bytes notSequence = PARAMS;
    notSequence[0] = 0x04;
    expectBadData(blob(512, concat(notSequence, range(0x01, 0x40))), false);
}

TEST(CapiBlob, RsaModulusKeepsTheBlobsOrder)
{
    const RsaPublicKey key =
        capi::rsaPublicKeyFromBlob(blob(64, concat({0x01, 0x00, 0x01, 0x00}, range(1, 8))));
    EXPECT_EQ(key.exponent, 0x10001u);
    EXPECT_EQ(key.modulus, range(1, 8));
}

TEST(CapiBlob, RsaBlobShorterThanItsLengthsIsRefused)
{
    const zs::Bytes whole = blob(64, concat({0x01, 0x00, 0x01, 0x00}, range(1, 8)));
    for (size_t size : {size_t{0}, size_t{15}, size_t{19}, whole.size() - 1}) {
        SCOPED_TRACE(size);
        expectBadData(zs::Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)), true);
    }
    expectBadData(blob(0xFFFFFFF8, concat({0x03, 0, 0, 0}, range(1, 8))), true);
}

} // namespace

} // namespace csp_cryptoapiblob_test
