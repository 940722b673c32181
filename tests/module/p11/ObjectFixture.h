// A module with its attribute index, a software-token slot (id 0) and a card slot (id 1) with a
// token record, and a session on each; everything listed is released at the end.
#ifndef VARDO_TEST_OBJECT_FIXTURE_H
#define VARDO_TEST_OBJECT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

namespace vardo_test {

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(objs_init(), CKR_OK);
        soft_slot.slot_id = 0;
        card_slot.slot_id = 1;
        card_slot.token = &token;
        token.slot_id = 1;
        table[0] = &card_slot;
        table[1] = &soft_slot;
        slots_info = table;
        slots_count = 2;
        soft_session.slot_id = 0;
        soft_session.handle = 2;
        card_session.slot_id = 1;
        card_session.handle = 3;
        ASSERT_EQ(ht_init(&soft_session.objects, HT_BUCKETS), HT_OK);
        ASSERT_EQ(ht_init(&card_session.objects, HT_BUCKETS), HT_OK);
    }

    void TearDown() override
    {
        close(soft_session);
        close(card_session);
        // Token objects: each listing is dropped; the last one destroys the object.
        ht_iter* it = nullptr;
        ht_iter_init(token.objects, &it);
        while (ht_iter_valid(it)) {
            void* value = nullptr;
            ht_iter_deref(it, nullptr, &value);
            auto* obj = static_cast<pkcs11_obj*>(value);
            if (--obj->refs == 0)
                obj_destroy(obj);
            ht_iter_del(it);
        }
        ht_iter_destroy(it);
        if (token.objects != nullptr)
            ht_destroy(&token.objects);
        slots_info = nullptr;
        slots_count = 0;
        objs_finalize();
    }

    static void close(pkcs11_session& session)
    {
        while (session.objects != nullptr && session.objects->count > 0) {
            ht_iter* it = nullptr;
            ht_iter_init(session.objects, &it);
            uint64_t handle = 0;
            ht_iter_deref(it, &handle, nullptr);
            ht_iter_destroy(it);
            ASSERT_EQ(obj_remove(&session, handle, false), CKR_OK);
        }
        if (session.objects != nullptr)
            ht_destroy(&session.objects);
    }

    // The bytes of an attribute by internal index; empty when it has no value.
    static std::string bytes(const pkcs11_obj* obj, uint32_t index)
    {
        const CK_ATTRIBUTE* attr = obj_attr(obj, index);
        if (attr == nullptr || attr->pValue == nullptr)
            return {};
        return {static_cast<const char*>(attr->pValue), attr->ulValueLen};
    }

    static std::string ulong_bytes(CK_ULONG value)
    {
        return {reinterpret_cast<const char*>(&value), sizeof(value)};
    }

    static std::string bool_bytes(bool value) { return std::string(1, value ? '\1' : '\0'); }

    template <size_t N> static std::string der(const uint8_t (&oid)[N])
    {
        return {reinterpret_cast<const char*>(oid), N};
    }

    static size_t attribute_count(const pkcs11_obj* obj) { return obj->attrs->count; }

    pkcs11_slot soft_slot{};
    pkcs11_slot card_slot{};
    dev_ctx token{};
    pkcs11_slot* table[2]{};
    pkcs11_session soft_session{};
    pkcs11_session card_session{};
};

} // namespace vardo_test

#endif
