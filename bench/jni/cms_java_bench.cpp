// CMS signing called from Java: the cmsSign native with a virtual machine in the benchmark process,
// from the Java byte array of the document to the Java byte array of the message. The peer is
// BM_CmsAttached_OpenSSL of cms_bench.cpp (same key, same document).

#include <benchmark/benchmark.h>

#include "tests/java/embedded/EmbeddedJvm.h"

namespace {

void cmsFromJava(benchmark::State& state, bool attached)
{
    JNIEnv* env = embedded::jvm(MORVANE_JAVA_CLASSES);
    jstring session = env->NewStringUTF(embedded::openRsaSession(false).c_str());
    jobject signData = embedded::signData(env, testDocument(static_cast<size_t>(state.range(0))), attached);
    for (auto _ : state) {
        jbyteArray cms = Java_com_zarmo_signer_Session_cmsSign(env, nullptr, session, signData);
        if (cms == nullptr) {
            env->ExceptionClear();
            state.SkipWithError("cmsSign failed");
            break;
        }
        env->DeleteLocalRef(cms);
    }
    env->DeleteLocalRef(signData);
    env->DeleteLocalRef(session);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CmsAttached_Java_Morvane(benchmark::State& state)
{
    cmsFromJava(state, true);
}
void BM_CmsDetached_Java_Morvane(benchmark::State& state)
{
    cmsFromJava(state, false);
}

} // namespace

BENCHMARK(BM_CmsAttached_Java_Morvane)->Arg(1024 * 1024);
BENCHMARK(BM_CmsDetached_Java_Morvane)->Arg(1024);
