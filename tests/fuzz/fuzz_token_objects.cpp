// The key list of a PKCS#11 token built from objects whose attributes come from the input: private
// keys with any CKA_ID, CKA_LABEL, CKA_SUBJECT and CKA_GOSTR3410_PARAMS, "ftcgpk" certificate objects,
// public keys and old meta data objects, written to the stand-in module.
// Input: records of a type byte, a length byte and that many bytes (0 private key id, 1 its label,
// 2 its subject, 3 its parameter set, 4 an "ftcgpk" data object value, 5 the public key value of the
// current id, 6 an old meta object whose label is the number in the first byte).
// Allowed errors: none. The listing skips objects it cannot read; it must neither crash nor hang.
// The stand-in module is built beside this binary (in the libFuzzer build too); without it there is
// nothing to run here.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "testbed/p11stub/P11StubControl.h"
#include "tokens/Pkcs11Helper.h"
#include "tokens/Pkcs11Token.h"

namespace {

// The stand-in module of this build tree.
std::string stubPath()
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "testbed/p11stub/libp11stub.so").string();
}

class FuzzToken : public Pkcs11Token
{
public:
    FuzzToken() : Pkcs11Token("stub reader", "rutoken_2", "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2, stubPath())
    {
        setId("0001");
        setHasPinCode(false);
    }
    int32_t pinTries() override { return 3; }
    zs::Bytes makePasswordHash(const std::wstring&) override { return {}; }
    GostParamsMap getGost3410AlgParams() override
    {
        return {{0x20, "1.2.643.2.2.35.1"}, {0x40, "1.2.643.2.2.35.3"}, {0x70, "1.2.643.7.1.2.1.1.1"}};
    }
    CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId& algorithm) override
    {
        throw UnsupportedAlgorithm(algorithm.name());
    }
    std::shared_ptr<DigestEngine> digestEngine() override { return nullptr; }
    bool verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                    std::string_view, bool) override
    {
        return false;
    }
};

struct Stub
{
    Stub()
    {
        if (!std::filesystem::exists(stubPath())) {
            return;
        }
        void* library = dlopen(stubPath().c_str(), RTLD_NOW);
        reset = reinterpret_cast<p11stub_reset_fn>(dlsym(library, "p11stub_reset"));
        token = std::make_unique<FuzzToken>();
        module = Pkcs11::instance(stubPath(), true);
    }
    p11stub_reset_fn reset = nullptr;
    std::unique_ptr<FuzzToken> token;
    std::shared_ptr<Pkcs11> module;
};

using Attributes = std::vector<std::pair<CK_ATTRIBUTE_TYPE, zs::Bytes>>;

void create(const pkcs11::Helper& helper, Attributes attributes)
{
    pkcs11::Template templ{pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE)};
    for (const auto& [type, value] : attributes) {
        templ.push_back(pkcs11::attribute(type, value));
    }
    helper.createObject(templ);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Stub stub;
    if (stub.token == nullptr) {
        return 0;
    }
    stub.reset();
    {
        const pkcs11::Helper helper(stub.module, 1, pkcs11::PUBLIC, {});
        std::vector<Attributes> keys;
        for (size_t at = 0; at + 2 <= size;) {
            const uint8_t type = data[at];
            const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
            const zs::Bytes value(data + at + 2, data + at + 2 + length);
            at += 2 + length;
            if (type % 7 == 0 || keys.empty()) {
                keys.push_back({{CKA_CLASS, pkcs11::PRIVATE_KEY_VALUE}, {CKA_ID, value}});
                continue;
            }
            switch (type % 7) {
            case 1:
                keys.back().emplace_back(CKA_LABEL, value);
                break;
            case 2:
                keys.back().emplace_back(CKA_SUBJECT, value);
                break;
            case 3:
                keys.back().emplace_back(CKA_GOSTR3410_PARAMS, value);
                break;
            case 4:
                create(helper, {{CKA_CLASS, pkcs11::DATA_VALUE},
                                {CKA_LABEL, pkcs11::FAKTURA_LABEL},
                                {CKA_VALUE, value}});
                break;
            case 5:
                create(helper, {{CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE},
                                {CKA_ID, keys.back()[1].second},
                                {CKA_VALUE, value}});
                break;
            default: {
                const std::string label = pkcs11::keyLabel(value.empty() ? 0 : value[0]);
                create(helper, {{CKA_CLASS, pkcs11::DATA_VALUE},
                                {CKA_LABEL, zs::Bytes(label.begin(), label.end())},
                                {CKA_MODIFIABLE, pkcs11::TRUE_VALUE},
                                {CKA_VALUE, value}});
            }
            }
        }
        for (const Attributes& key : keys) {
            create(helper, key);
        }
    }
    stub.token->updateKeysInfo();
    for (const auto& [alias, key] : stub.token->getKeys()) {
        (void)key->alias();
    }
    return 0;
}
