/* Curve table: RFC 4357 (CryptoPro sets and the GOST R 34.10-2001 test set) and RFC 7836 (TC26 sets). */

#include <string.h>

#include "gtc_internal.h"

#define CP_A_P "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97"
#define CP_A                                                                                                 \
    CP_A_P, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD94", "A6",                        \
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6C611070995AD10045841B09B761B893", "1",                             \
        "8D91E471E0989CDA27DF505A453F2B7635294F2DDF23E3B122ACC99C9E9F1E14", 1
#define CP_B                                                                                                 \
    "8000000000000000000000000000000000000000000000000000000000000C99",                                      \
        "8000000000000000000000000000000000000000000000000000000000000C96",                                  \
        "3E1AF419A269A5F866A7D3C25C3DF80AE979259373FF2B182F49D4CE7E1BBC8B",                                  \
        "800000000000000000000000000000015F700CFFF1A624E5E497161BCC8A198F", "1",                             \
        "3FA8124359F96680B83D1C3EB2C070E5C545C9858D03ECFB744BF8D717717EFC", 1
#define CP_C                                                                                                 \
    "9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D759B",                                      \
        "9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D7598", "805A",                          \
        "9B9F605F5A858107AB1EC85E6B41C8AA582CA3511EDDFB74F02F3A6598980BB9", "0",                             \
        "41ECE55743711A8C3CBF3783CD08C0EE4D4DC440D4641A8F366E550DFDB3BB67", 1
#define TC26_256_A                                                                                           \
    CP_A_P, "C2173F1513981673AF4892C23035A27CE25E2013BF95AA33B22C656F277E7335",                              \
        "295F9BAE7428ED9CCC20E7C359A9D41A22FCCD9108E17BF7BA9337A6F8AE9513",                                  \
        "400000000000000000000000000000000FD8CDDFC87B6635C115AF556C360C67",                                  \
        "91E38443A5E82C0D880923425712B2BB658B9196932E02C78B2582FE742DAA28",                                  \
        "32879423AB1A0375895786C4BB46E9565FDE0B5344766740AF268ADB32322E5C", 4
#define P512_FF                                                                                              \
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"                                       \
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFDC7"
#define TC26_512_A                                                                                           \
    P512_FF,                                                                                                 \
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"                                   \
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFDC4",                                  \
        "E8C2505DEDFC86DDC1BD0B2B6667F1DA34B82574761CB0E879BD081CFD0B6265"                                   \
        "EE3CB090F30D27614CB4574010DA90DD862EF9D4EBEE4761503190785A71C760",                                  \
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"                                   \
        "27E69532F48D89116FF22B8D4E0560609B4B38ABFAD2B85DCACDB1411F10B275",                                  \
        "3",                                                                                                 \
        "7503CFE87A836AE3A61B8816E25450E6CE5E1C93ACF1ABC1778064FDCBEFA921"                                   \
        "DF1626BE4FD036E93D75E6A50E3A41E98028FE5FC235F5B889A589CB5215F2A4",                                  \
        1
#define TC26_512_B                                                                                           \
    "80000000000000000000000000000000000000000000000000000000000000000"                                      \
    "00000000000000000000000000000000000000000000000000000000000006F",                                       \
        "80000000000000000000000000000000000000000000000000000000000000000"                                  \
        "00000000000000000000000000000000000000000000000000000000000006C",                                   \
        "687D1B459DC841457E3E06CF6F5E2517B97C7D614AF138BCBF85DC806C4B289F"                                   \
        "3E965D2DB1416D217F8B276FAD1AB69C50F78BEE1FA3106EFB8CCBC7C5140116",                                  \
        "80000000000000000000000000000000000000000000000000000000000000014"                                  \
        "9A1EC142565A545ACFDB77BD9D40CFA8B996712101BEA0EC6346C54374F25BD",                                   \
        "2",                                                                                                 \
        "1A8F7EDA389B094C2C071E3647A8940F3C123B697578C213BE6DD9E6C8EC7335"                                   \
        "DCB228FD1EDF4A39152CBCAAF8C0398828041055F94CEEEC7E21340780FE41BD",                                  \
        1
#define TC26_512_C                                                                                           \
    P512_FF,                                                                                                 \
        "DC9203E514A721875485A529D2C722FB187BC8980EB866644DE41C68E1430645"                                   \
        "46E861C0E2C9EDD92ADE71F46FCF50FF2AD97F951FDA9F2A2EB6546F39689BD3",                                  \
        "B4C4EE28CEBC6C2C8AC12952CF37F16AC7EFB6A9F69F4B57FFDA2E4F0DE5ADE0"                                   \
        "38CBC2FFF719D2C18DE0284B8BFEF3B52B8CC7A5F5BF0A3C8D2319A5312557E1",                                  \
        "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"                                   \
        "C98CDBA46506AB004C33A9FF5147502CC8EDA9E7A769A12694623CEF47F023ED",                                  \
        "E2E31EDFC23DE7BDEBE241CE593EF5DE2295B7A9CBAEF021D385F7074CEA043A"                                   \
        "A27272A7AE602BF2A7B9033DB9ED3610C6FB85487EAE97AAC5BC7928C1950148",                                  \
        "F5CE40D95B5EB899ABBCCFF5911CB8577939804D6527378B8C108C3D2090FF9B"                                   \
        "E18E2D33E3021ED2EF32D85822423B6304F726AA854BAE07D0396E9A9ADDC40F",                                  \
        4
#define TEST_SET                                                                                             \
    "8000000000000000000000000000000000000000000000000000000000000431", "7",                                 \
        "5FBFF498AA938CE739B8E022FBAFEF40563F6E6A3472FC2A514C0CE9DAE23B7E",                                  \
        "8000000000000000000000000000000150FE8A1892976154C59CFC193ACCF5B3", "2",                             \
        "08E2A8A0E65147D4BD6316030E16D19C85C97F0A9CA267122B96ABBCEA7E8FC8", 1

#define GOST94_CRYPTOPRO "1.2.643.2.2.30.1"

static const gtc_curve CURVES[] = {
    {12, "1.2.643.2.2.35.1", GOST94_CRYPTOPRO, 32, CP_A},
    {13, "1.2.643.2.2.35.2", GOST94_CRYPTOPRO, 32, CP_B},
    {14, "1.2.643.2.2.35.3", GOST94_CRYPTOPRO, 32, CP_C},
    {15, "1.2.643.2.2.36.0", GOST94_CRYPTOPRO, 32, CP_A},
    {16, "1.2.643.2.2.36.1", GOST94_CRYPTOPRO, 32, CP_C},
    {42, "1.2.643.7.1.2.1.2.1", NULL, 64, TC26_512_A},
    {43, "1.2.643.7.1.2.1.2.2", NULL, 64, TC26_512_B},
    {44, "1.2.643.7.1.2.1.2.3", NULL, 64, TC26_512_C},
    {51, "1.2.643.7.1.2.1.1.1", NULL, 32, TC26_256_A},
    {52, "1.2.643.7.1.2.1.1.2", NULL, 32, CP_A},
    {53, "1.2.643.7.1.2.1.1.3", NULL, 32, CP_B},
    {54, "1.2.643.7.1.2.1.1.4", NULL, 32, CP_C},
    {0, "1.2.643.2.2.35.0", GOST94_CRYPTOPRO, 32, TEST_SET},
};

const gtc_curve* gtc_curve_by_id(int param_id)
{
    for (size_t i = 0; i < sizeof(CURVES) / sizeof(CURVES[0]); ++i) {
        if (CURVES[i].param_id != 0 && CURVES[i].param_id == param_id) {
            return &CURVES[i];
        }
    }
    return NULL;
}

const gtc_curve* gtc_curve_by_oid(const char* oid)
{
    if (oid == NULL) {
        return NULL;
    }
    for (size_t i = 0; i < sizeof(CURVES) / sizeof(CURVES[0]); ++i) {
        if (strcmp(CURVES[i].oid, oid) == 0) {
            return &CURVES[i];
        }
    }
    return NULL;
}

size_t gtc_curve_size(const gtc_curve* curve)
{
    return curve != NULL ? curve->size : 0;
}

const char* gtc_curve_oid(const gtc_curve* curve)
{
    return curve != NULL ? curve->oid : NULL;
}

EC_GROUP* gtc_group_new(const gtc_curve* curve, BN_CTX* ctx)
{
    BIGNUM* p = NULL;
    BIGNUM* a = NULL;
    BIGNUM* b = NULL;
    BIGNUM* q = NULL;
    BIGNUM* x = NULL;
    BIGNUM* y = NULL;
    BIGNUM* h = BN_new();
    EC_GROUP* group = NULL;
    EC_POINT* g = NULL;
    int ok = h != NULL && BN_set_word(h, curve->cofactor) && BN_hex2bn(&p, curve->p) &&
             BN_hex2bn(&a, curve->a) && BN_hex2bn(&b, curve->b) && BN_hex2bn(&q, curve->q) &&
             BN_hex2bn(&x, curve->x) && BN_hex2bn(&y, curve->y);
    if (ok) {
        group = EC_GROUP_new_curve_GFp(p, a, b, ctx);
        g = group != NULL ? EC_POINT_new(group) : NULL;
        ok = g != NULL && EC_POINT_set_affine_coordinates(group, g, x, y, ctx) &&
             EC_GROUP_set_generator(group, g, q, h);
    }
    EC_POINT_free(g);
    BN_free(p);
    BN_free(a);
    BN_free(b);
    BN_free(q);
    BN_free(x);
    BN_free(y);
    BN_free(h);
    if (!ok) {
        EC_GROUP_free(group);
        return NULL;
    }
    return group;
}
