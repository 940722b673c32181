// Allocation failures in the object layer: each leaves what it touched as it was and nothing
// allocated behind (LeakSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include "module/crypto.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/p11/ObjectFixture.h"

namespace p11_out_of_memory_test {

namespace {

using vardo_test::MallocFailure;
using vardo_test::ObjectsTest;

TEST_F(ObjectsTest, IndexBuildFailsCleanly)
{
    objs_finalize();
    int failures = 0;
    for (long successes = 0;; ++successes) {
        CK_RV rv;
        {
            MallocFailure fail(successes);
            rv = objs_init();
        }
        if (rv == CKR_OK)
            break;
        ++failures;
        EXPECT_EQ(rv, CKR_HOST_MEMORY) << successes;
        EXPECT_EQ(ck2internal, nullptr);
        EXPECT_EQ(default_obj, nullptr);
    }
    EXPECT_GT(failures, 100); // one cell and one node per row at least
    EXPECT_EQ(attribute_count(default_obj), 7u);
}

TEST_F(ObjectsTest, FailedSetKeepsTheOldValue)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    ASSERT_EQ(int_attr_set_value(obj, AI_LABEL, "old", 3), CKR_OK);
    CK_ATTRIBUTE templ[] = {{CKA_LABEL, const_cast<char*>("new"), 3}, {CKA_ID, const_cast<char*>("id"), 2}};
    for (long successes : {0L, 1L}) {
        MallocFailure fail(successes);
        EXPECT_EQ(int_attr_set_value(obj, AI_LABEL, "new", 3), CKR_HOST_MEMORY);
        EXPECT_EQ(obj_template(obj, templ, 2), CKR_HOST_MEMORY);
    }
    EXPECT_EQ(bytes(obj, AI_LABEL), "old");
    EXPECT_EQ(obj_attr(obj, AI_ID), nullptr);
    {
        // The record is made, the new table node is not.
        MallocFailure fail(2);
        EXPECT_EQ(int_attr_set_value(obj, AI_ID, "id", 2), CKR_HOST_MEMORY);
    }
    EXPECT_EQ(obj_attr(obj, AI_ID), nullptr);
    EXPECT_EQ(attribute_count(obj), 1u);
    EXPECT_EQ(obj_destroy(obj), CKR_OK);
}

TEST_F(ObjectsTest, BuildersFailWithoutLeaks)
{
    uint8_t key[64] = {1};
    for (long successes = 0; successes < 200; ++successes) {
        pkcs11_obj* obj = nullptr;
        ASSERT_EQ(obj_create(&obj), CKR_OK);
        CK_RV rv;
        {
            MallocFailure fail(successes);
            rv = obj_public_key_set(obj, 1, 0, key, sizeof(key), CK_TRUE, CK_FALSE);
        }
        EXPECT_TRUE(rv == CKR_OK || rv == CKR_HOST_MEMORY) << rv;
        EXPECT_EQ(obj_destroy(obj), CKR_OK);
        if (rv == CKR_OK)
            break;
    }
}

TEST_F(ObjectsTest, DomainObjectsFailWithoutLeaks)
{
    for (long successes = 0;; ++successes) {
        CK_RV rv;
        {
            MallocFailure fail(successes);
            rv = crypto_fill_domain(&soft_session);
        }
        // The objects made before the failure stay in the session; the fixture frees them.
        close(soft_session);
        ASSERT_EQ(ht_init(&soft_session.objects, HT_BUCKETS), HT_OK);
        if (rv == CKR_OK)
            break;
        EXPECT_EQ(rv, CKR_HOST_MEMORY) << successes;
    }
}

} // namespace

} // namespace p11_out_of_memory_test
