// The mechanism table, its translation into the library's numbering, the parameter-set OIDs and
// the domain-parameter objects of a new session.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <map>
#include <string>
#include <vector>

#include "module/crypto.h"
#include "tests/module/p11/ObjectFixture.h"

namespace p11_mechanism_test {

namespace {

using vardo_test::ObjectsTest;

// One line of the expected table: several mechanism types that share the same minimum key size,
// maximum key size and flags.
struct Group {
    std::vector<CK_ULONG> types;
    // flags are PKCS#11 CKF bits, as the lookups below confirm: 0x801 is CKF_HW | CKF_SIGN, and
    // 0x80000 is CKF_DERIVE.
    CK_ULONG min, max, flags;
};

// The announced rows in order, with the numbers of PKCS#11 2.40 and the vendor ranges.
const std::vector<Group> ROWS = {
    {{0x3B0}, 168, 512, 0x8000},
    {{0x131}, 168, 168, 0x8000},
    {{0x1080}, 128, 256, 0x8000},
    {{0x1220, 0xA3A00014, 0xD4321019}, 256, 256, 0x8000},
    {{0xA3A00011, 0xA3A00012}, 256, 256, 0x300},
    {{0x1223}, 256, 256, 0x2800},
    {{0x1224, 0xA3A00071}, 256, 256, 0x60000},
    {{0xA3A00031, 0xA3A00032}, 256, 256, 0x100},
    {{0xA3A00041, 0xA3A00042}, 256, 256, 0x200},
    {{0xD4321020, 0xD4321021, 0xD4321022, 0xD4321023}, 256, 256, 0x300},
    {{0xD4321024}, 256, 256, 0x2800},
    {{0xA3A00021}, 256, 256, 0x300},
    {{0xA3A00033, 0xA3A00034, 0xA3A00035, 0xA3A00036, 0xA3A00037}, 256, 256, 0x100},
    {{0xA3A00043, 0xA3A00044, 0xA3A00045, 0xA3A00046, 0xA3A00047}, 256, 256, 0x200},
    {{0xD432101B, 0xD432101C, 0xD432101D, 0xD432101E}, 256, 256, 0x300},
    {{0xD432101F}, 256, 256, 0x2800},
    {{0xA3A00022}, 256, 256, 0x300},
    {{0xA3A00038, 0xA3A00039, 0xA3A0003A, 0xA3A0003B, 0xA3A0003C}, 256, 256, 0x100},
    {{0xA3A00048, 0xA3A00049, 0xA3A0004A, 0xA3A0004B, 0xA3A0004C}, 256, 256, 0x200},
    {{0x1081, 0x1082, 0x1086, 0x2105, 0x2104}, 256, 256, 0x300},
    {{0x132, 0x133}, 192, 192, 0x300},
    {{0x1210, 0xD4321012, 0xD4321013, 0x200, 0x210, 0x220, 0x255, 0x250, 0x260, 0x270}, 0, 0, 0x400},
    {{0x1211, 0xD4321014, 0xD4321015, 0x201, 0x211, 0x221, 0x256, 0x251, 0x261, 0x271}, 0, 0, 0x2800},
    {{0x1041, 0x1042, 0x1043, 0x1044, 0x1045, 0x1046}, 192, 521, 0x2000},
    {{0x1200}, 256, 256, 0x10001},
    {{0x1201, 0x1202}, 256, 256, 0x2801},
    {{0x1200}, 256, 256, 0x10001},
    {{0x1201}, 256, 256, 0x2801},
    {{0xA3A00063, 0xA3A00061}, 256, 256, 0x801},
    {{0x1202}, 256, 256, 0x2801},
    {{0xD4321005}, 512, 512, 0x10001},
    {{0xD4321006}, 512, 512, 0x2801},
    {{0xA3A00064, 0xA3A00062}, 512, 512, 0x801},
    {{0xD4321008}, 256, 256, 0x2801},
    {{0xD4321009}, 512, 512, 0x2801},
    {{0xD4321008}, 256, 256, 0x2801},
    {{0xD4321009}, 512, 512, 0x2801},
    {{0xD432100A}, 192, 521, 0x80000},
    {{0xD4321007}, 0, 0, 0x80000},
    {{0xA3A00051, 0xA3A00052}, 256, 512, 0x80000},
    {{0x1, 0x6, 0x40, 0x41, 0x42}, 512, 2048, 0x2000},
};

TEST(MechanismList, RowsInOrder)
{
    // Expands each Group into one entry per type, in the order listed, and then compares the
    // module's table with it field by field.
    std::vector<mechanism_entry> expected;
    for (const auto& g : ROWS)
        for (CK_ULONG type : g.types)
            expected.push_back({type, g.min, g.max, g.flags});
    // The table must hold exactly as many entries as the expansion. Types that appear in two
    // groups count twice.
    ASSERT_EQ(expected.size(), static_cast<size_t>(MECHANISM_COUNT));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(mechanism_list[i].type, expected[i].type) << "row " << i;
        EXPECT_EQ(mechanism_list[i].min_key_size, expected[i].min_key_size) << "row " << i;
        EXPECT_EQ(mechanism_list[i].max_key_size, expected[i].max_key_size) << "row " << i;
        EXPECT_EQ(mechanism_list[i].flags, expected[i].flags) << "row " << i;
    }
    // One entry past the last is a terminator, with type 0xFFFFFFFF and zero sizes and flags.
    const mechanism_entry& end = mechanism_list[MECHANISM_COUNT];
    EXPECT_EQ(end.type, 0xFFFFFFFFu);
    EXPECT_EQ(end.min_key_size + end.max_key_size + end.flags, 0u);
}

TEST(MechanismList, DuplicatesAndLookups)
{
    // Counts each type across the table to find which ones are listed twice, then checks lookups
    // by type and by flag.
    std::map<CK_ULONG, int> seen;
    for (int i = 0; i < MECHANISM_COUNT; ++i)
        ++seen[mechanism_list[i].type];
    EXPECT_EQ(mechanism_list[0].type, 0x3B0u);
    EXPECT_EQ(mechanism_list[MECHANISM_COUNT - 1].type, 0x42u);
    // The terminator type appears only past MECHANISM_COUNT, never among the counted entries.
    EXPECT_EQ(seen.count(0xFFFFFFFF), 0u);
    for (auto& [type, n] : seen) {
        // These five appear in two groups of ROWS, each time with the same sizes and flags; every
        // other type appears once.
        const bool twice = type == 0x1200 || type == 0x1201 || type == 0x1202 || type == 0xD4321008 || type == 0xD4321009;
        EXPECT_EQ(n, twice ? 2 : 1) << std::hex << type;
    }
    // 0xA3A00061 comes from the group {0xA3A00063, 0xA3A00061}, with 256 bits and flags 0x801.
    const mechanism_entry* r = mechanism_find(0xA3A00061);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->min_key_size, 256u);
    EXPECT_EQ(r->flags, static_cast<CK_FLAGS>(CKF_HW | CKF_SIGN));
    r = mechanism_find(0xD4321007);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->max_key_size, 0u);
    EXPECT_EQ(r->flags, static_cast<CK_FLAGS>(CKF_DERIVE));
    // Neither the terminator type nor an absent type is found.
    EXPECT_EQ(mechanism_find(0xFFFFFFFF), nullptr);
    EXPECT_EQ(mechanism_find(0x2B0), nullptr);
    // CKM_SHA256 (0x250) is listed with 0x400, CKF_DIGEST only, so signing is refused.
    EXPECT_FALSE(mechanism_allows(CKM_SHA256, CKF_SIGN));
    EXPECT_TRUE(mechanism_allows(CKM_SHA256, CKF_DIGEST));
    // 0xA3A00041 carries 0x200 (decrypt) and 0xA3A00031 carries 0x100 (encrypt), so each allows
    // only one direction.
    EXPECT_FALSE(mechanism_allows(0xA3A00041, CKF_ENCRYPT));
    EXPECT_TRUE(mechanism_allows(0xA3A00041, CKF_DECRYPT));
    EXPECT_FALSE(mechanism_allows(0xA3A00031, CKF_DECRYPT));
    // When two bits are asked for, both must be set: 0x2801 holds both CKF_SIGN (0x800) and
    // CKF_VERIFY (0x2000).
    EXPECT_TRUE(mechanism_allows(0x1202, CKF_SIGN | CKF_VERIFY));
    // An unknown type is refused even when no flag is asked for.
    EXPECT_FALSE(mechanism_allows(0xFFFFFFFF, 0));
}

// The expected output of each translation function for one mechanism, plus the key value length at
// which the length-dependent functions are asked.
struct Translation {
    CK_ULONG mech;
    CK_ULONG key_length; // bytes, for the length-dependent rows
    // alg and mode are the numbers that alg2lib and mode2lib return. The unknown type 0xFFFFFFFF,
    // and unmatched lengths such as 200 for 0x42, give 0.
    int alg, mode;
    std::vector<CK_ULONG> sizes; // accepted value lengths; {~0} for any
    // Library key type from type2lib; -1 means none.
    int key_type;
    // Key types that is_key_cons must accept for this mechanism; every other probed type must be
    // refused.
    std::vector<CK_ULONG> key_types;
    CK_ULONG mac; // 512 for a mechanism without MAC
};

// Marker in sizes meaning that every probed value length is accepted.
const CK_ULONG ANY = ~0UL;

TEST(MechanismTranslation, Table)
{
    const CK_ULONG GOST89 = 0x32, MAGMA = 0xA3A00013, KUZ = 0xD4321004, G256 = 0x30, G512 = 0xD4321003;
    const CK_ULONG GENERIC = 0x10, GOST3411 = 0x31;
    // Hand-written rows come first; the loops below add the families of consecutive vendor
    // numbers.
    std::vector<Translation> rows = {
        {0x131, 0, 12, 0, {}, 13, {}, 512},
        {0x132, 24, 12, 1, {24}, 13, {0x15}, 512},
        {0x133, 24, 12, 4, {24}, 13, {0x15}, 512},
        {0x1220, 32, 1, 0, {32}, 1, {GOST89}, 512},
        {0x1224, 32, 1, 0, {32}, 1, {GOST89}, 512},
        {0xA3A00071, 32, 1, 0, {32}, 1, {GOST89}, 512},
        {0x1223, 32, 1, 0, {32}, 1, {GOST89}, 4},
        {0xA3A00014, 32, 2, 0, {32}, 11, {MAGMA}, 512},
        {0xA3A00021, 32, 2, 2, {32}, 11, {MAGMA}, 512},
        {0xD4321024, 32, 2, 0, {32}, 11, {MAGMA}, 4},
        {0xD4321019, 32, 3, 0, {32, 64}, 12, {KUZ}, 512},
        {0xA3A00022, 32, 3, 2, {32, 64}, 12, {KUZ}, 512},
        {0xD432101F, 32, 3, 0, {32, 64}, 12, {KUZ}, 8},
        {0x1200, 0, 7, 0, {64}, 2, {G256}, 512},
        {0x1201, 0, 7, 0, {64}, 2, {G256}, 512},
        {0x1202, 0, 7, 0, {64}, 2, {G256}, 512},
        {0xD4321008, 0, 7, 0, {64}, 2, {G256}, 512},
        {0xA3A00061, 0, 7, 0, {64}, 2, {G256}, 512},
        {0xA3A00063, 0, 7, 0, {64}, 2, {G256}, 512},
        {0xD432100A, 0, 0, 0, {}, -1, {}, 512},
        {0x1210, 0, 4, 0, {}, -1, {}, 512},
        {0x1211, 0, 4, 0, {ANY}, -1, {GENERIC, GOST3411}, 32},
        {0xD4321012, 0, 5, 0, {}, -1, {}, 512},
        {0xD4321013, 0, 5, 0, {}, -1, {}, 512},
        {0xD4321014, 0, 5, 0, {ANY}, -1, {GENERIC, GOST3411}, 32},
        {0xD4321015, 0, 5, 0, {ANY}, -1, {GENERIC, GOST3411}, 64},
        {0x201, 0, 13, 0, {ANY}, -1, {GENERIC}, 16},
        {0x211, 0, 14, 0, {ANY}, -1, {GENERIC, 0x27}, 16},
        {0x221, 0, 15, 0, {ANY}, -1, {GENERIC, 0x28}, 20},
        {0x256, 0, 16, 0, {ANY}, -1, {GENERIC, 0x2E}, 28},
        {0x251, 0, 17, 0, {ANY}, -1, {GENERIC, 0x2B}, 32},
        {0x261, 0, 18, 0, {ANY}, -1, {GENERIC, 0x2C}, 48},
        {0x271, 0, 19, 0, {ANY}, -1, {GENERIC, 0x2D}, 64},
        {0x1041, 0, 22, 0, {144}, 10, {0x3}, 512},
        {0x1042, 0, 22, 0, {144}, 10, {0x3}, 512},
        {0x1043, 0, 22, 0, {144}, 10, {0x3}, 512},
        {0x1044, 0, 22, 0, {144}, 10, {0x3}, 512},
        {0x1045, 0, 22, 0, {144}, 10, {0x3}, 512},
        {0x1046, 0, 22, 0, {144}, 10, {0x3}, 512},
        {0x1, 128, 23, 0, {}, -1, {0x0}, 512},
        {0x6, 160, 24, 0, {}, -1, {0x0}, 512},
        {0x40, 192, 25, 0, {}, -1, {0x0}, 512},
        {0x41, 224, 26, 0, {}, -1, {0x0}, 512},
        {0x42, 256, 27, 0, {}, -1, {0x0}, 512},
        {0x42, 200, 0, 0, {}, -1, {0x0}, 512},
        {0x1, 512, 0, 0, {}, -1, {0x0}, 512},
        {0x3B0, 0, 0, 0, {}, -1, {}, 512},
        {0x1080, 16, 9, 0, {16, 24, 32}, 6, {0x1F}, 512},
        {0x1080, 24, 10, 0, {16, 24, 32}, 7, {0x1F}, 512},
        {0x1080, 32, 11, 0, {16, 24, 32}, 8, {0x1F}, 512},
        {0x1082, 20, 10, 4, {16, 24, 32}, 7, {0x1F}, 512},
        {0x1081, 32, 11, 1, {16, 24, 32}, 8, {0x1F}, 512},
        {0x1086, 32, 11, 2, {16, 24, 32}, 8, {0x1F}, 512},
        {0x2105, 32, 11, 8, {16, 24, 32}, 8, {0x1F}, 512},
        {0x2104, 32, 11, 5, {16, 24, 32}, 8, {0x1F}, 512},
        {0xFFFFFFFF, 32, 0, 0, {}, -1, {}, 512},
    };
    // The GOST 28147-89 modes, then the Magma and Kuznyechik ones: counter mode, CFB, OFB, CBC, with MAC.
    for (CK_ULONG m : std::initializer_list<CK_ULONG>{0xA3A00011, 0xA3A00031, 0xA3A00041})
        rows.push_back({m, 32, 1, 2, {32}, 1, {GOST89}, 512});
    for (CK_ULONG m : std::initializer_list<CK_ULONG>{0xA3A00012, 0xA3A00032, 0xA3A00042})
        rows.push_back({m, 32, 1, 3, {32}, 1, {GOST89}, 512});
    // Mode for the i-th number of each run of consecutive numbers: base + 2 gets mode 5, for
    // example 0xA3A00035 and 0xA3A0003A. The four-member D43210xx runs use only the first four
    // entries.
    const int five_modes[] = {2, 3, 5, 4, 2};
    for (int i = 0; i < 5; ++i) {
        rows.push_back({0xA3A00033UL + i, 32, 2, five_modes[i], {32}, 11, {MAGMA}, 512});
        rows.push_back({0xA3A00043UL + i, 32, 2, five_modes[i], {32}, 11, {MAGMA}, 512});
        rows.push_back({0xA3A00038UL + i, 32, 3, five_modes[i], {32, 64}, 12, {KUZ}, 512});
        rows.push_back({0xA3A00048UL + i, 32, 3, five_modes[i], {32, 64}, 12, {KUZ}, 512});
    }
    for (int i = 0; i < 4; ++i) {
        rows.push_back({0xD4321020UL + i, 32, 2, five_modes[i], {32}, 11, {MAGMA}, 512});
        rows.push_back({0xD432101BUL + i, 32, 3, five_modes[i], {32, 64}, 12, {KUZ}, 512});
    }
    // These eight share alg 8, a 128-byte value and key type 4.
    for (CK_ULONG m : std::initializer_list<CK_ULONG>{0xD4321005, 0xD4321006, 0xD4321007, 0xD4321009, 0xA3A00051, 0xA3A00052, 0xA3A00062, 0xA3A00064})
        rows.push_back({m, 0, 8, 0, {128}, 4, {G512}, 512});
    // Each digest gets the next library number from 13, in array order: 0x200 gives 13 and 0x270
    // gives 19.
    const CK_ULONG digests[] = {0x200, 0x210, 0x220, 0x255, 0x250, 0x260, 0x270};
    for (int i = 0; i < 7; ++i)
        rows.push_back({digests[i], 0, 13 + i, 0, {}, -1, {}, 512});

    // Lengths and key types tried on every row. Acceptance is expected only where sizes or
    // key_types lists them.
    const CK_ULONG probe_lengths[] = {0, 8, 16, 20, 24, 32, 48, 64, 128, 144, 256};
    const CK_ULONG probe_types[] = {0x0, 0x3, 0x10, 0x15, 0x1F, 0x27, 0x28, 0x2B, 0x2C, 0x2D, 0x2E,
                                    0x30, 0x31, 0x32, 0xD4321003, 0xD4321004, 0xA3A00013};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << "mechanism 0x" << r.mech << std::dec << " length "
                                          << r.key_length);
        EXPECT_EQ(alg2lib(r.mech, r.key_length), r.alg);
        EXPECT_EQ(mode2lib(r.mech), r.mode);
        EXPECT_EQ(type2lib(r.mech, r.key_length), r.key_type);
        // Example: 0x1223 yields 4, while 0x1224, which has no MAC, yields 512.
        EXPECT_EQ(mac_state_size(r.mech), r.mac);
        for (CK_ULONG length : probe_lengths) {
            // An empty sizes list expects every probe to be refused, and ANY expects every probe
            // to be accepted. 0xD4321019 accepts only 32 and 64 of the eleven lengths.
            bool expected = false;
            for (CK_ULONG s : r.sizes)
                expected = expected || s == ANY || s == length;
            EXPECT_EQ(is_key_size(r.mech, length), expected) << "value length " << length;
        }
        for (CK_ULONG type : probe_types) {
            // The same rule for key types: only those in key_types may pass is_key_cons.
            bool expected = false;
            for (CK_ULONG t : r.key_types)
                expected = expected || t == type;
            EXPECT_EQ(is_key_cons(r.mech, type), expected) << std::hex << "key type 0x" << type;
        }
    }
    // Every announced mechanism has a translation.
    for (int i = 0; i < MECHANISM_COUNT; ++i) {
        const CK_ULONG m = mechanism_list[i].type;
        bool covered = false;
        // A type listed twice in the table needs only one row here.
        for (const auto& r : rows)
            covered = covered || r.mech == m;
        EXPECT_TRUE(covered) << std::hex << m;
    }
}

TEST(MechanismTranslation, KeyTypes)
{
    // Key types with no library number, including 0x0, 0x10 and the unknown 0xFFFFFFFF, map to -1.
    // 0x31 and 0x32 both map to 1.
    const std::map<CK_ULONG, int> expected = {
        {0x3, 10}, {0x15, 13}, {0x1F, 8}, {0x30, 2}, {0x31, 1}, {0x32, 1}, {0xA3A00013, 11}, {0xD4321003, 4},
        {0xD4321004, 12}, {0x0, -1}, {0x10, -1}, {0x2B, -1}, {0xFFFFFFFF, -1},
    };
    for (const auto& [type, lib] : expected)
        EXPECT_EQ(ktype2lib(type), lib) << std::hex << type;
}

TEST(MechanismTranslation, SboxParameterSets)
{
    const uint8_t test_paramset[] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1F, 0x00}; // 1.2.643.2.2.31.0
    // A null OID gives the default 8 whatever length is passed: 0 here and 9 in the loop both give
    // 8.
    EXPECT_EQ(cprm2lib(0xA3A00011, nullptr, 0), 8);
    EXPECT_EQ(cprm2lib(0xA3A00011, PRM_89_CPD, sizeof(PRM_89_CPD)), 6);
    // A well-formed OID that belongs to no known set gives 0.
    EXPECT_EQ(cprm2lib(0xA3A00011, test_paramset, sizeof(test_paramset)), 0);
    // Every mechanism in this list uses the same mapping from S-box parameter sets to library
    // numbers.
    for (CK_ULONG m : std::initializer_list<CK_ULONG>{0x1211, 0x1220, 0x1221, 0x1222, 0x1223, 0x1224, 0xA3A00011, 0xA3A00012, 0xA3A00031, 0xA3A00032,
                       0xA3A00041, 0xA3A00042, 0xA3A00071}) {
        SCOPED_TRACE(::testing::Message() << std::hex << m);
        EXPECT_EQ(cprm2lib(m, nullptr, 9), 8);
        EXPECT_EQ(cprm2lib(m, PRM_89_CPA, 9), 3);
        EXPECT_EQ(cprm2lib(m, PRM_89_CPB, 9), 4);
        EXPECT_EQ(cprm2lib(m, PRM_89_CPC, 9), 5);
        EXPECT_EQ(cprm2lib(m, PRM_94_CPS, 9), 7);
        // The same OID bytes are recognised at length 11, so the length takes part in the match.
        EXPECT_EQ(cprm2lib(m, PRM_TK26_Z, 11), 8);
        EXPECT_EQ(cprm2lib(m, PRM_TK26_Z, 9), 0); // a length that belongs to no set
        // OIDs of other kinds of parameter sets are not S-box sets and give 0.
        EXPECT_EQ(cprm2lib(m, PRM_256_A, 11), 0);
        EXPECT_EQ(cprm2lib(m, PRM_DSS_256, sizeof(PRM_DSS_256)), 0);
    }
    // These two mechanisms use their own numbers: 38 for a null OID and 39 for the CPA set.
    EXPECT_EQ(cprm2lib(0xD4321014, nullptr, 0), 38);
    EXPECT_EQ(cprm2lib(0xD4321015, PRM_89_CPA, 9), 39);
    // Mechanisms outside the S-box group give 0, both for a known set and, on the next line, for a
    // null OID.
    EXPECT_EQ(cprm2lib(0x1201, PRM_89_CPA, 9), 0);
    EXPECT_EQ(cprm2lib(0xD4321020, nullptr, 0), 0);
}

TEST(MechanismTranslation, CardParameterSets)
{
    // A parameter-set number as dev2params receives it, with the OID pointer, DER length and
    // 512-bit flag it must produce.
    struct Row {
        uint8_t number;
        const uint8_t* oid;
        CK_ULONG length;
        int is_512;
    };
    // Numbers 0 and 1 both map to PRM_CPRO_B; 9 to 11 are the 512-bit sets.
    const Row known[] = {
        {0, PRM_CPRO_B, 9, 0}, {1, PRM_CPRO_B, 9, 0}, {2, PRM_CPRO_A, 9, 0},  {3, PRM_CPRO_C, 9, 0},
        {5, PRM_256_A, 11, 0}, {9, PRM_512_A, 11, 1}, {10, PRM_512_B, 11, 1}, {11, PRM_512_C, 11, 1},
    };
    for (const auto& r : known) {
        const uint8_t* oid = nullptr;
        CK_ULONG length = 0;
        int is_512 = -1;
        EXPECT_EQ(dev2params(r.number, &oid, &length, &is_512), CKR_OK);
        // Compared by pointer: dev2params hands out the module's own constant array.
        EXPECT_EQ(oid, r.oid) << int(r.number);
        EXPECT_EQ(length, r.length);
        EXPECT_EQ(is_512, r.is_512);
        // The length and 512-bit outputs are optional; null pointers for them are accepted.
        EXPECT_EQ(dev2params(r.number, &oid, nullptr, nullptr), CKR_OK);
    }
    // Numbers with no set: the gaps 4 and 6 to 8, and values above 11.
    for (int number : {4, 6, 7, 8, 12, 255}) {
        const uint8_t* oid = PRM_89_CPA;
        CK_ULONG length = 77;
        int is_512 = 1;
        EXPECT_EQ(dev2params(static_cast<uint8_t>(number), &oid, &length, &is_512), CKR_KEY_TYPE_INCONSISTENT);
        EXPECT_EQ(dev2params(static_cast<uint8_t>(number), &oid, &length, &is_512), 99u);
        // The OID and length outputs are left as they were; only is_512 is cleared.
        EXPECT_EQ(oid, PRM_89_CPA);
        EXPECT_EQ(length, 77u);
        EXPECT_EQ(is_512, 0);
    }
}

// DER of each OID as OpenSSL encodes it.
std::string openssl_der(const char* dotted)
{
    // With no_name set to 1, OBJ_txt2obj accepts only the dotted numeric form.
    ASN1_OBJECT* obj = OBJ_txt2obj(dotted, 1);
    // This text never equals a real DER encoding, so an unparsable entry fails the comparison
    // visibly.
    if (obj == nullptr)
        return "(bad OID)";
    unsigned char* out = nullptr;
    // With a null output pointer, i2d allocates the buffer and writes the full DER, tag and length
    // bytes included.
    const int n = i2d_ASN1_OBJECT(obj, &out);
    // A non-positive n yields an empty string instead of a read through the buffer.
    std::string der(reinterpret_cast<char*>(out), n > 0 ? static_cast<size_t>(n) : 0);
    OPENSSL_free(out);
    ASN1_OBJECT_free(obj);
    return der;
}

TEST(ParameterSets, OidsMatchOpenSsl)
{
    struct Oid {
        const char* dotted;
        const uint8_t* der;
        size_t length;
    };
// sizeof requires each PRM_ name to be an array; the size is then the whole encoding length.
#define OID(dotted, name) {dotted, name, sizeof(name)}
    const Oid oids[] = {
        OID("1.2.643.2.2.31.1", PRM_89_CPA),     OID("1.2.643.2.2.31.2", PRM_89_CPB),
        OID("1.2.643.2.2.31.3", PRM_89_CPC),     OID("1.2.643.2.2.31.4", PRM_89_CPD),
        OID("1.2.643.2.2.30.1", PRM_94_CPS),     OID("1.2.643.7.1.2.5.1.1", PRM_TK26_Z),
        OID("1.2.643.2.2.35.1", PRM_CPRO_A),     OID("1.2.643.2.2.35.2", PRM_CPRO_B),
        OID("1.2.643.2.2.35.3", PRM_CPRO_C),     OID("1.2.643.7.1.2.1.1.1", PRM_256_A),
        OID("1.2.643.7.1.2.1.2.1", PRM_512_A),   OID("1.2.643.7.1.2.1.2.2", PRM_512_B),
        OID("1.2.643.7.1.2.1.2.3", PRM_512_C),   OID("1.2.840.10045.3.1.1", PRM_DSS_192),
        OID("1.3.132.0.33", PRM_DSS_224),        OID("1.2.840.10045.3.1.7", PRM_DSS_256),
        OID("1.3.132.0.34", PRM_DSS_384),        OID("1.3.132.0.35", PRM_DSS_521),
    };
#undef OID
    for (const auto& o : oids)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.der), o.length), openssl_der(o.dotted)) << o.dotted;
    // Public exponents are stored as minimal big-endian bytes, so 3 is the single byte 03.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(PUB_EXP_3), sizeof(PUB_EXP_3)), "\x03");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(PUB_EXP_10001), sizeof(PUB_EXP_10001)), "\x27\x11");
    // 0x2711 is decimal 10001 (2·4096 + 7·256 + 16 + 1), so PUB_EXP_10001 holds ten thousand and
    // one, not 0x10001.
    EXPECT_EQ(0x2711, 10001);
    // 65537 is 0x010001; the explicit length keeps the embedded zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(PUB_EXP_65537), sizeof(PUB_EXP_65537)),
              std::string("\x01\x00\x01", 3));
}

TEST_F(ObjectsTest, NewSessionGetsTheDomainParameters)
{
    // Fills the fixture's session with its domain-parameter objects, then checks the count before
    // checking their order.
    ASSERT_EQ(crypto_fill_domain(&soft_session), CKR_OK);
    ASSERT_EQ(soft_session.objects->count, 21u);
    // In creation order, that is by ascending handle.
    std::map<uint64_t, pkcs11_obj*> by_handle;
    // Collects the objects from the hash table into a map keyed by handle, which yields them in
    // ascending handle order whatever order the table iterates in.
    ht_iter* it = nullptr;
    ASSERT_EQ(ht_iter_init(soft_session.objects, &it), HT_OK);
    while (ht_iter_valid(it)) {
        uint64_t handle = 0;
        void* value = nullptr;
        ht_iter_deref(it, &handle, &value);
        by_handle[handle] = static_cast<pkcs11_obj*>(value);
        ht_iter_inc(it);
    }
    ht_iter_destroy(it);
    struct Expected {
        CK_ULONG key_type;
        std::string value;
    };
    // Key-type numbers of the expected objects.
    const CK_ULONG G89 = 0x32, G11 = 0x31, G10 = 0x30, G512 = 0xD4321003, EC = 0x3, RSA = 0x0;
    // Five sets of key type 0x32, one of 0x31, four of 0x30, three of 0xD4321003, five EC curves
    // and three RSA exponents: 21 objects in all, in handle order.
    const Expected expected[] = {
        {G89, der(PRM_89_CPA)},   {G89, der(PRM_89_CPB)},   {G89, der(PRM_89_CPC)},    {G89, der(PRM_94_CPS)},
        {G89, der(PRM_TK26_Z)},   {G11, der(PRM_94_CPS)},   {G10, der(PRM_CPRO_A)},    {G10, der(PRM_CPRO_B)},
        {G10, der(PRM_CPRO_C)},   {G10, der(PRM_256_A)},    {G512, der(PRM_512_A)},    {G512, der(PRM_512_B)},
        {G512, der(PRM_512_C)},   {EC, der(PRM_DSS_192)},   {EC, der(PRM_DSS_224)},    {EC, der(PRM_DSS_256)},
        {EC, der(PRM_DSS_384)},   {EC, der(PRM_DSS_521)},   {RSA, "\x03"},             {RSA, "\x27\x11"},
        {RSA, std::string("\x01\x00\x01", 3)},
    };
    ASSERT_EQ(by_handle.size(), 21u);
    size_t i = 0;
    for (const auto& [handle, obj] : by_handle) {
        SCOPED_TRACE(::testing::Message() << "object " << i + 1);
        EXPECT_EQ(bytes(obj, AI_CLASS), ulong_bytes(CKO_DOMAIN_PARAMETERS));
        EXPECT_EQ(bytes(obj, AI_MODIFIABLE), bool_bytes(false));
        EXPECT_EQ(bytes(obj, AI_KEY_TYPE), ulong_bytes(expected[i].key_type));
        // RSA objects carry their value in the public exponent attribute; all the others carry it
        // in the object id attribute.
        const uint32_t where = expected[i].key_type == RSA ? AI_PUBLIC_EXPONENT : AI_OBJECT_ID;
        EXPECT_EQ(bytes(obj, where), expected[i].value);
        // Each object belongs to the filled session and holds one reference.
        EXPECT_EQ(obj->owner, &soft_session);
        EXPECT_EQ(obj->refs, 1u);
        ++i;
    }
    // The 20th is the RSA object with the exponent 27 11.
    auto twentieth = std::next(by_handle.begin(), 19)->second;
    EXPECT_EQ(bytes(twentieth, AI_PUBLIC_EXPONENT), "\x27\x11");
}

TEST_F(ObjectsTest, DomainParametersNeedTheSessionsSlot)
{
    // A session with slot id 7 and an empty object table, built by hand without C_OpenSession.
    pkcs11_session lost{};
    lost.slot_id = 7;
    ASSERT_EQ(ht_init(&lost.objects, HT_BUCKETS), HT_OK);
    // The fill is refused for this session's slot, and the next line checks that no object was
    // added before the refusal.
    EXPECT_EQ(crypto_fill_domain(&lost), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(lost.objects->count, 0u);
    // The table was created in this test, so the test destroys it.
    ht_destroy(&lost.objects);
}

} // namespace

} // namespace p11_mechanism_test
