// Document confirmation through the provider with the Quorra token on the card bench: the CMS is
// read back by openssl and its signature checked by OpenSSL's GOST engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/SignerInfo.h"
#include "provider/CryptoProviderRU.h"
#include "quorra/QuorraToken.h"
#include "tests/RunCommand.h"
#include "tokens/GostEngineCheck.h"
#include "tokens/Quorra.h"
#include "vcard/BenchTest.h"

namespace tokens_quorraconfirm_test {

namespace {

using vcard::Bytes;

const std::string TEXT_OID = "1.2.643.2.66.1.2";
const std::string CONTENT_TYPE = "1.2.840.113549.1.9.3";
const std::string MESSAGE_DIGEST = "1.2.840.113549.1.9.4";

class StoreProvider : public CryptoProviderRU
{
public:
    void use(const std::shared_ptr<KeyStore>& store)
    {
        cacheKeyStore(store->id(), store, true);
        setKeyStoreId(store->id());
    }
};

class QuorraConfirm : public vcard::BenchTest
{
protected:
    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        token = std::make_shared<quorra_card::Token>();
        card = insert(quorra_card::Token::makeCard(token));
        store = std::make_shared<Quorra>(bench().reader(0));
        provider.use(store);
    }

    // openssl's printout of the message.
    static std::string opensslPrint(const Bytes& cms)
    {
        char path[] = "/tmp/morvane_confirmXXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            throw std::runtime_error("mkstemp");
        }
        close(fd);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(cms.data()), static_cast<std::streamsize>(cms.size()));
        const std::string out =
            testutil::run(std::string("openssl cms -cmsout -print -noout -inform DER -in ") + path + " 2>&1");
        std::remove(path);
        return out;
    }

    std::shared_ptr<quorra_card::Token> token;
    std::shared_ptr<vcard::Card> card;
    std::shared_ptr<Quorra> store;
    StoreProvider provider;
};

} // namespace

TEST_F(QuorraConfirm, SignsTheDigestAndTheTextWithTheDeviceKey)
{
    store->setPin(L"1234");
    const Bytes digest(64, 0xD5);
    const Bytes cms = provider.confirm(digest, {{TEXT_OID, 12, "Платёж 42"}});

    const Pkcs7 message(cms, pkcs7::VELMO);
    EXPECT_TRUE(message.certificates().empty());
    ASSERT_EQ(message.signerInfos().size(), 1u);
    const SignerInfo signer = message.signerInfos().at(0);
    EXPECT_EQ(signer.serial(), (Bytes{0x00, 0xA1, 0xB2, 0xC3}));
    EXPECT_TRUE(signer.signAlgorithmId().isGost());
    EXPECT_EQ(signer.digestAlgorithmId(), GOST_R_3411_2012_512);

    const pkcs9::Attributes attributes = signer.attributes();
    EXPECT_EQ(attributes.get().size(), 3u);
    EXPECT_EQ(attributes.getSingleValue(ObjectIdentifier(MESSAGE_DIGEST)), der::encode(digest));
    EXPECT_EQ(attributes.getSingleValue(ObjectIdentifier(CONTENT_TYPE)),
              der::encode(ObjectIdentifier("1.2.840.113549.1.7.1")));
    EXPECT_EQ(attributes.getSingleValue(ObjectIdentifier(TEXT_OID)),
              der::encode(std::string_view("Платёж 42")));

    // The signature value is the token's answer as it came: OpenSSL checks it over the DER of the
    // signed attributes with the device's public key.
    EXPECT_TRUE(gostengine::verifies512(token->publicKey(), attributes.derEncoding(),
                                        signer.signature(pkcs7::VELMO)));

    // openssl reads the same: an empty issuer, the reversed serial, no certificates.
    const std::string printed = opensslPrint(cms);
    EXPECT_NE(printed.find("issuer: \n          serialNumber: 10597059\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("with 512 bit"), std::string::npos) << printed;
    EXPECT_NE(printed.find("certificates:\n      <ABSENT>"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("signingTime"), std::string::npos) << printed;
}

TEST_F(QuorraConfirm, WithoutCallerAttributesOnlyContentTypeAndDigestAreSigned)
{
    store->setPin(L"1234");
    const Bytes digest = {0x01, 0x02, 0x03};
    const Bytes cms = provider.confirm(digest, {});
    const pkcs9::Attributes attributes = Pkcs7(cms, pkcs7::VELMO).signerInfos().at(0).attributes();
    EXPECT_EQ(attributes.get().size(), 2u);
    EXPECT_EQ(attributes.getSingleValue(ObjectIdentifier(MESSAGE_DIGEST)), der::encode(digest));

    // An empty text is signed as an empty UTF8String.
    const Bytes withEmpty = provider.confirm(digest, {{TEXT_OID, 12, ""}});
    EXPECT_EQ(Pkcs7(withEmpty, pkcs7::VELMO)
                  .signerInfos()
                  .at(0)
                  .attributes()
                  .getSingleValue(ObjectIdentifier(TEXT_OID)),
              (Bytes{0x0C, 0x00}));
}

TEST_F(QuorraConfirm, RefusesBeforeTouchingTheToken)
{
    store->setPin(L"1234");
    card->clearLog();
    EXPECT_ANY_THROW(provider.confirm({1}, {{MESSAGE_DIGEST, 4, "x"}}));
    EXPECT_TRUE(card->log().empty());

    // Without a PIN: PinRequired, no dialogue.
    store->deleteCachedPin();
    EXPECT_THROW(provider.confirm({1}, {}), PinRequired);
    EXPECT_TRUE(card->log().empty());
}

} // namespace tokens_quorraconfirm_test
