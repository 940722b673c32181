// File key store: the key derivation of a container's key block and a whole container round trip.
#include <benchmark/benchmark.h>

#include "filestore/FileKeyStoreContainer.h"
#include "filestore/FileKeyStoreShielder.h"
#include "pki/Constants.h"

namespace {

void BM_FileStoreKeyDerivation(benchmark::State& state)
{
    const zs::Bytes salt(32, 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            FileKeyStoreShielder::produceKeyMaterial(salt, L"305982", FileKeyStoreShielder::KEY_TAG));
    }
}
BENCHMARK(BM_FileStoreKeyDerivation);

// Encoding and then checking and decoding a container of n keys, as a write and a read do.
void BM_FileStoreContainerRoundTrip(benchmark::State& state)
{
    FileKeyStoreContainer::KeyMap keys;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const std::string alias = "key" + std::to_string(i);
        keys[alias] = std::make_shared<FileKeyRecord>(
            "p", alias, 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.1", "ccom34",
            ccom::KeyContainer(zs::Bytes(262, 1), zs::Bytes(262, 2), zs::Bytes(64, 3), zs::Bytes(262, 4)),
            zs::Bytes(64, 5));
    }
    for (auto _ : state) {
        const zs::Bytes file = FileKeyStoreContainer::encode(FileKeyStoreContainer::data(keys, {}),
                                                             FileKeyStoreContainer::DEFAULT_PASS);
        FileKeyStoreContainer::checkVersion(file);
        benchmark::DoNotOptimize(FileKeyStoreContainer::parse(
            FileKeyStoreContainer::decode(file, FileKeyStoreContainer::DEFAULT_PASS), "p"));
    }
}
BENCHMARK(BM_FileStoreContainerRoundTrip)->Arg(1)->Arg(50);

} // namespace
