// The shipped libMorvane.so, loaded as the virtual machine loads it: every hook that a layer fills
// while the library loads holds its makers once dlopen returns, whatever order the library's
// static initialisers ran in.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <sstream>
#include <string>

#include "tests/RunCommand.h"

namespace jni_producthooks_test {

namespace {

// Address of a symbol the library keeps in its symbol table without exporting it.
void* hiddenSymbol(void* handle, const std::string& path, const std::string& name)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return nullptr;
    }
    std::istringstream symbols(testutil::run("nm --defined-only '" + path + "'"));
    std::string value, kind, symbol;
    while (symbols >> value >> kind >> symbol) {
        if (symbol == name) {
            return reinterpret_cast<void*>(map->l_addr + std::stoull(value, nullptr, 16));
        }
    }
    return nullptr;
}

} // namespace

TEST(ProductLibraryHooks, EveryHookHoldsItsMakersRightAfterLoading)
{
    const std::string path = MORVANE_PRODUCT_LIBRARY;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(nullptr, dlsym(handle, "morvane_registered_hooks")) << "exported";
    using Census = size_t (*)(char*, size_t);
    const auto census = reinterpret_cast<Census>(hiddenSymbol(handle, path, "morvane_registered_hooks"));
    ASSERT_NE(census, nullptr);
    std::string text(census(nullptr, 0), '\0');
    census(text.data(), text.size());
    EXPECT_EQ("key store 1\n"
              "key store 2\n"
              "key store 5\n"
              "key store 6\n"
              "key store 7\n"
              "key store names\n"
              "product cryptocom\n"
              "product messagepro\n"
              "digest vizizo\n"
              "digest rutoken\n"
              "digest jacarta\n"
              "digest cryptocom\n"
              "verifier vizizo\n"
              "verifier cryptocom\n"
              "verifier hardware\n"
              "verifier messagepro\n"
              "device detection\n"
              "csp services\n"
              "quorra store\n"
              "messagepro digest\n",
              text);
}

} // namespace jni_producthooks_test
