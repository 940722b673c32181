// CMS SignedData with an RSA-2048 key and SHA-256 beside OpenSSL's CMS_sign in the same process.
// The library signs through its provider with the in-process key store of the tests; OpenSSL signs
// with the same key and certificate. "OwnPart": both sides write one fixed signature in place of the
// private-key operation, which leaves the digest, the attributes and the encoding.
// The attached rows allocate megabyte buffers: glibc maps each one afresh unless told otherwise, and
// on a virtual machine the page faults then outweigh the work. Compare them with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "provider/CryptoProviderRU.h"
#include "provider/KeyStoreFactories.h"
#include "tests/provider/RsaTestKeyStore.h"
#include "tests/provider/RsaTestSigner.h"

namespace {

// A provider whose current key is the RSA key of a new RsaTestKeyStore.
std::shared_ptr<ICryptoProvider> rsaProvider(bool fixedSignature)
{
    crypto::registerKeyStoreFactory(KEY_STORE_FOLDER, [fixedSignature](std::string_view, bool) {
        return std::make_shared<RsaTestKeyStore>(fixedSignature);
    });
    auto provider = getCryptoProvider();
    provider->selectKeyStore(KEY_STORE_FOLDER, "rsa test store", false);
    provider->setKey(RsaTestKeyStore::ALIAS);
    return provider;
}

// The document as the natives hand it over outside Velmo mode.
DataForSign document(size_t size, bool attached)
{
    DataForSign data;
    data.data = testDocument(size);
    data.attached = attached;
    data.includeCertificates = true;
    data.addSigningTime = true;
    data.addSigningCertificate = true;
    return data;
}

void cmsMorvane(benchmark::State& state, bool fixedSignature, bool attached)
{
    const auto provider = rsaProvider(fixedSignature);
    const std::vector<DataForSign> documents{document(static_cast<size_t>(state.range(0)), attached)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(provider->cmsSign(documents, false));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void cmsOpenSsl(benchmark::State& state, bool fixedSignature, bool attached)
{
    const rsasigner::CmsSigner signer(fixedSignature);
    const auto data = testDocument(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(signer.encodedSize(data.data(), data.size(), attached));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CmsDetached_OwnPart_Morvane(benchmark::State& state)
{
    cmsMorvane(state, true, false);
}
void BM_CmsDetached_OwnPart_OpenSSL(benchmark::State& state)
{
    cmsOpenSsl(state, true, false);
}
void BM_CmsDetached_Morvane(benchmark::State& state)
{
    cmsMorvane(state, false, false);
}
void BM_CmsDetached_OpenSSL(benchmark::State& state)
{
    cmsOpenSsl(state, false, false);
}
void BM_CmsAttached_Morvane(benchmark::State& state)
{
    cmsMorvane(state, false, true);
}
void BM_CmsAttached_OpenSSL(benchmark::State& state)
{
    cmsOpenSsl(state, false, true);
}

} // namespace

BENCHMARK(BM_CmsDetached_OwnPart_Morvane)->Arg(1024);
BENCHMARK(BM_CmsDetached_OwnPart_OpenSSL)->Arg(1024);
BENCHMARK(BM_CmsDetached_Morvane)->Arg(1024);
BENCHMARK(BM_CmsDetached_OpenSSL)->Arg(1024);
BENCHMARK(BM_CmsAttached_Morvane)->Arg(1024 * 1024);
BENCHMARK(BM_CmsAttached_OpenSSL)->Arg(1024 * 1024);
