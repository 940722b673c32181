// Test natives of com.zarmo.signer.tests.CardBench: scripted cards and the Vizizo card model in
// the readers of the bench pcscd the launcher started, the controls of the stand-in modules the
// library loads, and the sessions the system's module holds.

#include <dlfcn.h>
#include <jni.h>
#include <winscard.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "vcard/Card.h"
#include "vcard/Insertion.h"
#include "vcard/PcscBench.h"
#include "vcard/Vizizo.h"
#include "vcard/VizizoFs.h"
#include "module/cryptoki.h"

namespace {

std::mutex g_mutex;
std::map<jlong, std::unique_ptr<vcard::Insertion>> g_insertions;
jlong g_nextHandle = 1;

void throwJava(JNIEnv* env, const std::string& message)
{
    jclass type = env->FindClass("java/lang/RuntimeException");
    if (type != nullptr) {
        env->ThrowNew(type, message.c_str());
    }
}

std::string text(JNIEnv* env, jstring value)
{
    if (value == nullptr) {
        throw std::invalid_argument("null text");
    }
    const char* chars = env->GetStringUTFChars(value, nullptr);
    if (chars == nullptr) {
        throw std::runtime_error("out of memory");
    }
    std::string out(chars);
    env->ReleaseStringUTFChars(value, chars);
    return out;
}

vcard::Bytes bytes(JNIEnv* env, jbyteArray value)
{
    if (value == nullptr) {
        throw std::invalid_argument("null bytes");
    }
    vcard::Bytes out(static_cast<size_t>(env->GetArrayLength(value)));
    env->GetByteArrayRegion(value, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    return out;
}

vcard::Bytes element(JNIEnv* env, jobjectArray array, jsize index)
{
    auto item = static_cast<jbyteArray>(env->GetObjectArrayElement(array, index));
    vcard::Bytes out = bytes(env, item);
    env->DeleteLocalRef(item);
    return out;
}

// The module as the library loaded it (same path), or loaded now for the library to find.
void* symbol(JNIEnv* env, jstring library, jstring function)
{
    const std::string path = text(env, library);
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        throw std::runtime_error("cannot load " + path);
    }
    const std::string name = text(env, function);
    void* address = dlsym(handle, name.c_str());
    if (address == nullptr) {
        throw std::runtime_error("no " + name + " in " + path);
    }
    return address;
}

// Puts the card into the reader of the slot and keeps it there until remove.
jlong keep(const std::shared_ptr<vcard::Card>& card, const std::string& reader, jint slot)
{
    auto insertion =
        std::make_unique<vcard::Insertion>(card, static_cast<uint16_t>(vcard::PcscBench::FIRST_PORT + slot));
    vcard::waitForReader(reader, true);
    const std::lock_guard lock(g_mutex);
    g_insertions.emplace(g_nextHandle, std::move(insertion));
    return g_nextHandle++;
}

CK_FUNCTION_LIST* functionList(void* getFunctionList)
{
    CK_FUNCTION_LIST* list = nullptr;
    if (reinterpret_cast<CK_C_GetFunctionList>(getFunctionList)(&list) != CKR_OK) {
        throw std::runtime_error("C_GetFunctionList failed");
    }
    return list;
}

// Sessions a Cryptoki module holds: its handles are small numbers, so probing a range with
// C_GetSessionInfo finds every live one.
jlong moduleSessions(void* getFunctionList)
{
    CK_FUNCTION_LIST* list = functionList(getFunctionList);
    jlong count = 0;
    for (CK_SESSION_HANDLE handle = 1; handle < 1024; ++handle) {
        CK_SESSION_INFO info{};
        if (list->C_GetSessionInfo(handle, &info) == CKR_OK) {
            ++count;
        }
    }
    return count;
}

template <typename Result, typename Body> Result guarded(JNIEnv* env, Result fallback, Body body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        throwJava(env, e.what());
    }
    return fallback;
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_zarmo_signer_tests_CardBench_insert(JNIEnv* env, jclass, jstring reader,
                                                                     jint slot, jbyteArray atr,
                                                                     jobjectArray prefixes,
                                                                     jobjectArray answers)
{
    return guarded(env, jlong{0}, [&] {
        auto card = std::make_shared<vcard::Card>(bytes(env, atr));
        const jsize rules = prefixes == nullptr ? 0 : env->GetArrayLength(prefixes);
        if (answers == nullptr || env->GetArrayLength(answers) != rules) {
            throw std::invalid_argument("one answer per command prefix");
        }
        for (jsize i = 0; i < rules; ++i) {
            card->on(element(env, prefixes, i), element(env, answers, i));
        }
        return keep(card, text(env, reader), slot);
    });
}

JNIEXPORT jlong JNICALL Java_com_zarmo_signer_tests_CardBench_insertVizizo(JNIEnv* env, jclass, jstring reader,
                                                                           jint slot, jstring pin, jstring soPin,
                                                                           jboolean pinChanged)
{
    return guarded(env, jlong{0}, [&] {
        auto card = std::make_shared<vcard::VizizoCard>();
        vcard::VizizoProfile profile;
        profile.pin = vcard::VizizoFs::pinSecret(text(env, pin));
        profile.puk = vcard::VizizoFs::pinSecret(text(env, soPin));
        profile.flags = pinChanged ? 0x01 : 0x00;
        vcard::VizizoFs::install(*card, profile);
        return keep(card, text(env, reader), slot);
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_tests_CardBench_remove(JNIEnv* env, jclass, jstring reader,
                                                                    jlong handle)
{
    guarded(env, 0, [&] {
        std::unique_ptr<vcard::Insertion> insertion;
        {
            const std::lock_guard lock(g_mutex);
            const auto it = g_insertions.find(handle);
            if (it == g_insertions.end()) {
                throw std::invalid_argument("no such card");
            }
            insertion = std::move(it->second);
            g_insertions.erase(it);
        }
        insertion.reset();
        vcard::waitForReader(text(env, reader), false);
        return 0;
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_tests_CardBench_reset(JNIEnv* env, jclass, jstring library,
                                                                   jstring function)
{
    guarded(env, 0, [&] {
        reinterpret_cast<void (*)()>(symbol(env, library, function))();
        return 0;
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_tests_CardBench_configure(JNIEnv* env, jclass, jstring library,
                                                                       jstring function, jlong slot,
                                                                       jstring field, jstring value)
{
    guarded(env, 0, [&] {
        using Configure = int (*)(unsigned long, const char*, const char*);
        const auto configure = reinterpret_cast<Configure>(symbol(env, library, function));
        const std::string name = text(env, field);
        if (configure(static_cast<unsigned long>(slot), name.c_str(), text(env, value).c_str()) != 0) {
            throw std::invalid_argument("unknown field " + name);
        }
        return 0;
    });
}

// Every session the module holds open: p11stub_sessions(0), vardo_sessions(~0), or probed through
// C_GetFunctionList.
JNIEXPORT jlong JNICALL Java_com_zarmo_signer_tests_CardBench_sessions(JNIEnv* env, jclass, jstring library,
                                                                       jstring function)
{
    return guarded(env, jlong{-1}, [&] {
        void* address = symbol(env, library, function);
        if (text(env, function) == "C_GetFunctionList") {
            return moduleSessions(address);
        }
        if (text(env, function) == "p11stub_sessions") {
            return static_cast<jlong>(reinterpret_cast<unsigned long (*)(int)>(address)(0));
        }
        return static_cast<jlong>(reinterpret_cast<unsigned long (*)(unsigned long)>(address)(~0UL));
    });
}

// The security officer unblocks the user PIN through the module the library loaded, as an
// administration tool does: on the one slot with a token, a log-in with the PUK and a new user PIN.
JNIEXPORT void JNICALL Java_com_zarmo_signer_tests_CardBench_unblockPin(JNIEnv* env, jclass, jstring library,
                                                                        jstring puk, jstring newPin)
{
    guarded(env, 0, [&] {
        const std::string path = text(env, library);
        void* handle = dlopen(path.c_str(), RTLD_NOW);
        void* getFunctionList = handle != nullptr ? dlsym(handle, "C_GetFunctionList") : nullptr;
        if (getFunctionList == nullptr) {
            throw std::runtime_error("no C_GetFunctionList in " + path);
        }
        CK_FUNCTION_LIST* list = functionList(getFunctionList);
        const auto ensure = [](CK_RV rv, const char* step) {
            if (rv != CKR_OK) {
                throw std::runtime_error(std::string(step) + " answered " + std::to_string(rv));
            }
        };
        CK_SLOT_ID slot = 0;
        CK_ULONG count = 1;
        ensure(list->C_GetSlotList(CK_TRUE, &slot, &count), "C_GetSlotList");
        if (count != 1) {
            throw std::runtime_error("no token");
        }
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        ensure(list->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
               "C_OpenSession");
        std::string secret = text(env, puk);
        CK_RV rv = list->C_Login(session, CKU_SO, reinterpret_cast<CK_UTF8CHAR_PTR>(secret.data()), secret.size());
        const char* step = "C_Login with the PUK";
        if (rv == CKR_OK) {
            std::string pin = text(env, newPin);
            rv = list->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
            step = "C_InitPIN";
            const CK_RV out = list->C_Logout(session);
            if (rv == CKR_OK) {
                rv = out;
                step = "C_Logout";
            }
        }
        list->C_CloseSession(session);
        ensure(rv, step);
        return 0;
    });
}

} // extern "C"
