#include "pki/GostErrors.h"

#include <gtest/gtest.h>

#include <string>

#include "common/Messages.h"

namespace pki_gosterrors_test {

// Texts follow the language current at each what().
TEST(GostErrors, TextsFollowTheLanguage)
{
    const icrypto::Gost3411Error hash;
    const icrypto::Gost28147CTRError ctr;
    const icrypto::Gost28147MACError mac;
    const icrypto::PrngError prng;
    const icrypto::Gost28147ParamsUnknown params;
    const Language saved = icrypto::localization.language();
    icrypto::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(hash.what(), "Error calculating hash-vector");
    EXPECT_STREQ(ctr.what(), "Error encrypting in gamma mode");
    EXPECT_STREQ(mac.what(), "Error producing MAC");
    EXPECT_STREQ(prng.what(), "Error generating pseudorandom numbers");
    EXPECT_STREQ(params.what(), "Unknown algorithm params");
    icrypto::localization.setLanguage(Language::RUSSIAN);
    EXPECT_STREQ(mac.what(), "Ошибка при выработке имитовставки");
    EXPECT_STREQ(prng.what(), "Ошибка при генерации псевдослучайных чисел");
    icrypto::localization.setLanguage(saved);
}

} // namespace pki_gosterrors_test
