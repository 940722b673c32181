// Verification through the provider with a token's crypto type: on the card bench the Rutoken
// stand-in checks raw signatures made by OpenSSL's GOST engine, and the device becomes the current
// store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "provider/CryptoProviderRU.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/RutokenTestSupport.h"
#include "tests/tokens/VardoCardBench.h"
#include "tokens/DeviceDetector.h"
#include "tokens/TokenVerifyEngines.h"
#include "vcard/BenchTest.h"

namespace tokens_providerhardwareverify_test {

namespace {

using vcard::Bytes;

const Bytes RUTOKEN_ATR = {0x3B, 0x8B, 0x01, 0x52, 0x75, 0x74, 0x6F, 0x6B,
                           0x65, 0x6E, 0x20, 0x45, 0x43, 0x50, 0xA0};
const Bytes GET_DATA = {0x00, 0xCA, 0x01, 0x89, 0x0C};
// RuToken2 (model byte 00), family 1E 02.
const Bytes RUTOKEN_2_ANSWER = {0x20, 0x00, 0x00, 0x00, 0x1E, 0x02, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00};
const std::string DEVICE_ID = "0169552957";
const char* const SIGN_OID = "1.2.643.7.1.1.3.2";
const char* const TC26_A = "1.2.643.7.1.2.1.1.1";

zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

zs::Bytes flipped(zs::Bytes value, size_t index)
{
    value.at(index) ^= 0x01;
    return value;
}

class ProviderHardwareVerify : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return "Aktiv Rutoken ECP"; }

    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        installTokenDetection();
        installTokenVerifyEngines();
        // The token's digests come from the software slot of the system's token module.
        view = std::make_unique<vardotest::ModuleView>();
        rt = std::make_unique<rttest::RtControl>();
        rt->oneToken(bench().reader(0), "0A1B2C3D");
    }

    void insertRutoken()
    {
        auto card = std::make_shared<vcard::Card>(RUTOKEN_ATR);
        card->on(GET_DATA, RUTOKEN_2_ANSWER);
        insert(card, 0);
    }

    void TearDown() override
    {
        if (view) {
            EXPECT_EQ(view->sessions(), 0U);
        }
        vcard::BenchTest::TearDown();
    }

    std::unique_ptr<vardotest::ModuleView> view;
    std::unique_ptr<rttest::RtControl> rt;
    CryptoProviderRU provider;
};

TEST_F(ProviderHardwareVerify, RawSignatureOfOpensslIsCheckedOnTheTokenWhichBecomesCurrent)
{
    insertRutoken();
    const gostengine::KeyKind kind{2, 51};
    zs::Bytes d(32);
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = static_cast<uint8_t>(i + 3);
    }
    const zs::Bytes message = bytesOf("payment order 17");
    // The engine's s || r is the standard form of a raw signature.
    const zs::Bytes sr = gostengine::sign(kind, d, gostengine::digest("md_gost12_256", message));
    const PublicKey key(gostengine::x509Order(gostengine::publicKey(kind, d)));

    EXPECT_TRUE(provider.verifyRawSign(message, sr, key, SIGN_OID, TC26_A, "rutoken_2", false));
    EXPECT_EQ(provider.getKeyStoreId(), DEVICE_ID);
    EXPECT_FALSE(provider.verifyRawSign(message, flipped(sr, 5), key, SIGN_OID, TC26_A, "rutoken_2", false));
    EXPECT_FALSE(provider.verifyRawSign(flipped(message, 0), sr, key, SIGN_OID, TC26_A, "rutoken_2", false));
}

TEST_F(ProviderHardwareVerify, WithoutTheDeviceNothingIsSelected)
{
    EXPECT_THROW(provider.verifyRawSign(bytesOf("data"), zs::Bytes(64, 2), PublicKey(zs::Bytes(64, 1)),
                                        SIGN_OID, TC26_A, "rutoken_2", false),
                 DeviceNotFound);
    EXPECT_EQ(provider.getKeyStoreId(), "");
}

} // namespace

} // namespace tokens_providerhardwareverify_test
