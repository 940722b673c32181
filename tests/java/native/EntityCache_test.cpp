// The entity class cache, driven from many threads through a JNI environment of stubs: every class
// is looked up once, and (under the thread sanitizer) no thread reads a record while another fills it.

#include <gtest/gtest.h>

#include <jni.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jni/Convertation.h"

namespace {

std::mutex g_lookupsMutex;
std::map<std::string, int> g_lookups;
std::atomic<uintptr_t> g_nextHandle{0x1000};

void* newHandle()
{
    return reinterpret_cast<void*>(g_nextHandle.fetch_add(16));
}

jclass JNICALL findClass(JNIEnv*, const char* name)
{
    {
        const std::lock_guard<std::mutex> lock(g_lookupsMutex);
        ++g_lookups[name];
    }
    // Widens the window in which a second thread could start the same registration.
    std::this_thread::yield();
    return static_cast<jclass>(newHandle());
}

jmethodID JNICALL getMethodId(JNIEnv*, jclass, const char*, const char*)
{
    return static_cast<jmethodID>(newHandle());
}

jfieldID JNICALL getFieldId(JNIEnv*, jclass, const char*, const char*)
{
    return static_cast<jfieldID>(newHandle());
}

jobject JNICALL newGlobalRef(JNIEnv*, jobject object)
{
    return object;
}

void JNICALL deleteLocalRef(JNIEnv*, jobject) {}

void JNICALL exceptionClear(JNIEnv*) {}

jboolean JNICALL exceptionCheck(JNIEnv*)
{
    return JNI_FALSE;
}

struct StubEnvironment
{
    StubEnvironment()
    {
        std::memset(&functions, 0, sizeof(functions));
        functions.FindClass = findClass;
        functions.GetMethodID = getMethodId;
        functions.GetFieldID = getFieldId;
        functions.NewGlobalRef = newGlobalRef;
        functions.DeleteLocalRef = deleteLocalRef;
        functions.ExceptionClear = exceptionClear;
        functions.ExceptionCheck = exceptionCheck;
        env.functions = &functions;
    }

    JNINativeInterface_ functions;
    JNIEnv env;
};

TEST(EntityCache, FirstUseFromManyThreadsLooksEachClassUpOnce)
{
    static StubEnvironment stub;
    constexpr int THREADS = 8;
    const std::vector<conv::Entity> entities{
        conv::Entity::KEYSTORE_INFO,    conv::Entity::CRYPTO_TYPE_INFO, conv::Entity::KEY_INFO,
        conv::Entity::KEY_PRESS_RESULT, conv::Entity::PKCS9_ATTRIBUTE,  conv::Entity::SIGN_DATA,
        conv::Entity::OS_INFO,          conv::Entity::VALIDITY_PERIOD,  conv::Entity::CERTIFICATE_PROPERTIES,
        conv::Entity::CERT_INFO};
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (size_t i = 0; i < entities.size(); ++i) {
                conv::registerEntity(&stub.env, entities[(i + static_cast<size_t>(t)) % entities.size()]);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::lock_guard<std::mutex> lock(g_lookupsMutex);
    EXPECT_EQ(entities.size(), g_lookups.size());
    for (const auto& [name, count] : g_lookups) {
        EXPECT_EQ(1, count) << name;
    }
}

} // namespace
