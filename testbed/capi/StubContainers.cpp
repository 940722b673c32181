// Provider contexts, key containers (folders under CAPISTUB_HOME/containers) and keys.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "StubState.h"

using namespace stub;
namespace fs = std::filesystem;

namespace {

const char VENDOR_NAME[] =
    "Crypto-Pro GOST R 34.10-2012 Test CSP";        // unless CAPISTUB_HOME/vendor holds another
const char VIPNET_VENDOR_NAME[] = "Infotecs GOST 2012 Test CSP";
const uint8_t VERSION[] = {0x00, 0x05, 0x00, 0x00}; // unless CAPISTUB_HOME/version holds others
constexpr Dword PP_ENUMREADERS = 114;
constexpr Dword CRYPT_FIRST = 1;
constexpr Dword CRYPT_FQCN = 0x10;
constexpr Dword CRYPT_UNIQUE = 0x8;
constexpr Dword CRYPT_MACHINE_KEYSET = 0x20;
constexpr Dword CRYPT_SILENT = 0x40;
constexpr Dword PP_ENUMCONTAINERS = 2;
constexpr Dword PP_UNIQUE_CONTAINER = 36;
constexpr Dword PP_FQCN = 111;
constexpr Dword PP_CHOOSE_CONTAINER = 110;
constexpr Dword KP_PARAM_SET_OID = 105;

bool knownType(Dword type)
{
    return type == 75 || type == 80 || type == 81 || type == 24 || isVipNetType(type);
}

// Short name of "name" or "\\.\READER\name"; nothing for names that cannot be a folder.
std::optional<std::string> shortName(const std::string& name)
{
    std::string result = name;
    if (result.rfind("\\\\.\\", 0) == 0) {
        const size_t reader = result.find('\\', 4);
        if (reader == std::string::npos) {
            return std::nullopt;
        }
        result = result.substr(reader + 1);
    }
    if (result.empty() || result == "." || result == ".." ||
        result.find_first_of("/\\") != std::string::npos) {
        return std::nullopt;
    }
    return result;
}

fs::path containerPath(const fs::path& root, const std::string& name)
{
    return root / "containers" / name;
}

fs::path keyFile(const fs::path& container, Dword spec, const char* suffix)
{
    return container / ("key" + std::to_string(spec) + suffix);
}

Context* findContext(ProvHandle handle)
{
    const auto found = state().contexts.find(handle);
    return found == state().contexts.end() ? nullptr : &found->second;
}

Key* findKey(KeyHandle handle)
{
    const auto found = state().keys.find(handle);
    return found == state().keys.end() ? nullptr : &found->second;
}

uintptr_t newHandle()
{
    return state().nextHandle++;
}

Bytes text(const std::string& value)
{
    Bytes bytes(value.begin(), value.end());
    bytes.push_back(0);
    return bytes;
}

// Length of a DER element from its header; 0 when the header is not one of a definite length.
size_t derLength(const uint8_t* der)
{
    if (der[1] < 0x80) {
        return 2 + der[1];
    }
    const size_t count = der[1] & 0x7F;
    if (count == 0 || count > 3) {
        return 0;
    }
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        length = length << 8 | der[2 + i];
    }
    return 2 + count + length;
}

// CAPISTUB_HOME/readers: one reader a line, "nickname<TAB>name" (bytes as the CSP reports them).
// An entry is the two texts, each zero-terminated.
std::vector<Bytes> readerEntries()
{
    std::vector<Bytes> entries;
    const auto root = home();
    if (!root) {
        return entries;
    }
    const Bytes file = readFile(*root / "readers");
    auto begin = file.begin();
    while (begin != file.end()) {
        const auto end = std::find(begin, file.end(), '\n');
        Bytes entry(begin, end);
        if (!entry.empty()) {
            std::replace(entry.begin(), entry.end(), static_cast<uint8_t>('\t'), static_cast<uint8_t>(0));
            entry.push_back(0);
            entries.push_back(entry);
        }
        begin = end == file.end() ? end : end + 1;
    }
    return entries;
}

// Null data reports the largest entry's size; flags 1 starts over, 0 and 2 go on.
Bool enumerateReaders(Context& context, uint8_t* data, Dword* length, Dword flags)
{
    const std::vector<Bytes> entries = readerEntries();
    if (data == nullptr) {
        size_t largest = 0;
        for (const Bytes& entry : entries) {
            largest = std::max(largest, entry.size());
        }
        return output(Bytes(largest), nullptr, length);
    }
    if (flags == CRYPT_FIRST) {
        context.readerCursor = 0;
    } else if (flags != 0 && flags != 2) {
        return fail(NTE_BAD_FLAGS);
    }
    if (context.readerCursor >= entries.size()) {
        return fail(ERROR_NO_MORE_ITEMS);
    }
    const Bool done = output(entries[context.readerCursor], data, length);
    if (done != 0) {
        ++context.readerCursor;
    }
    return done;
}

std::string fullName(const std::string& name)
{
    return "\\\\.\\HDIMAGE\\" + name;
}

// The CSP's own order: reverse byte-wise, so callers must sort.
std::vector<std::string> containerNames()
{
    std::vector<std::string> names;
    const auto root = home();
    std::error_code error;
    if (!root) {
        return names;
    }
    for (const auto& entry : fs::directory_iterator(*root / "containers", error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.rbegin(), names.rend());
    return names;
}

// CAPISTUB_HOME/vipnet-names: one name a line, bytes as the CSP reports them.
std::vector<std::string> vipnetNames()
{
    std::vector<std::string> names;
    const auto root = home();
    if (!root) {
        return names;
    }
    const Bytes file = readFile(*root / "vipnet-names");
    auto begin = file.begin();
    while (begin != file.end()) {
        const auto end = std::find(begin, file.end(), '\n');
        if (end != begin) {
            names.emplace_back(begin, end);
        }
        begin = end == file.end() ? end : end + 1;
    }
    return names;
}

std::string hex(Dword value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

// ViPNet's listing: null data reports the longest name's size (ERROR_NO_MORE_ITEMS when there is
// none); otherwise as enumerateContainers.
Bool enumerateVipNet(Context& context, uint8_t* data, Dword* length, Dword step)
{
    const std::vector<std::string> names = vipnetNames();
    if (data == nullptr) {
        if (names.empty()) {
            return fail(ERROR_NO_MORE_ITEMS);
        }
        size_t longest = 0;
        for (const std::string& name : names) {
            longest = std::max(longest, name.size() + 1);
        }
        return output(Bytes(longest), nullptr, length);
    }
    if (step == CRYPT_FIRST) {
        context.containerCursor = 0;
    }
    if (context.containerCursor >= names.size()) {
        return fail(ERROR_NO_MORE_ITEMS);
    }
    const Bool done = output(text(names[context.containerCursor]), data, length);
    if (done != 0) {
        ++context.containerCursor;
    }
    return done;
}

// Flags 1 (first) or 2 (next), with 0x10 for fully qualified names and 0x8 for unique ones.
Bool enumerateContainers(Context& context, uint8_t* data, Dword* length, Dword flags)
{
    std::string& log = state().enumerationFlags;
    if (!log.empty()) {
        log += ' ';
    }
    log += data == nullptr ? '(' + hex(flags) + ')' : hex(flags);
    const bool qualified = (flags & CRYPT_FQCN) != 0;
    const Dword step = flags & ~(CRYPT_FQCN | CRYPT_UNIQUE);
    if (step == CRYPT_FIRST) {
        context.containerCursor = 0;
    } else if (step != 2) {
        return fail(NTE_BAD_FLAGS);
    }
    if (isVipNetType(context.type)) {
        return enumerateVipNet(context, data, length, step);
    }
    const std::vector<std::string> names = containerNames();
    if (context.containerCursor >= names.size()) {
        return fail(ERROR_NO_MORE_ITEMS);
    }
    const std::string& name = names[context.containerCursor];
    const Bool done = output(text(qualified ? fullName(name) : name), data, length);
    if (done != 0 && data != nullptr) {
        ++context.containerCursor;
    }
    return done;
}

} // namespace

Bool capistub_CryptAcquireContextA(ProvHandle* provider, const char* container, const char*, Dword type,
                                   Dword flags)
{
    const std::lock_guard lock(state().mutex);
    if (container == nullptr) {
        state().lastContainerName.reset();
    } else {
        state().lastContainerName = container;
    }
    state().lastProviderType = type;
    state().acquisitions += (container == nullptr ? std::string("-") : std::string(container)) + "\t" +
                            std::to_string(type) + "\t" + hex(flags) + "\n";
    if (const auto failure = enter("CryptAcquireContextA")) {
        return fail(*failure);
    }
    if (provider == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const auto root = home();
    if (!root) {
        return fail(NTE_PROVIDER_DLL_FAIL);
    }
    if (!knownType(type)) {
        return fail(NTE_PROV_TYPE_NOT_DEF);
    }
    Context context;
    context.type = type;
    const bool silent = (flags & CRYPT_SILENT) != 0;
    flags &= ~(CRYPT_MACHINE_KEYSET | CRYPT_SILENT);
    if (flags == CRYPT_VERIFYCONTEXT) {
        // A named container is looked up and read only; no name: no container.
        if (container != nullptr) {
            const auto name = shortName(container);
            std::error_code error;
            if (!name || !fs::is_directory(containerPath(*root, *name), error)) {
                return fail(NTE_BAD_KEYSET);
            }
            context.container = *name;
        }
        *provider = newHandle();
        state().contexts[*provider] = context;
        return 1;
    }
    if (flags != 0 && flags != CRYPT_NEWKEYSET && flags != CRYPT_DELETEKEYSET) {
        return fail(NTE_BAD_FLAGS);
    }
    if (const auto knob = state().typeKnobs.find(type); knob != state().typeKnobs.end()) {
        if (knob->second.missing != 0) {
            return fail(knob->second.missing);
        }
        if (silent && knob->second.silentRefusal != 0) {
            return fail(knob->second.silentRefusal);
        }
        if (!silent) {
            context.reportedName = knob->second.reportedName;
        }
    }
    const auto name = container == nullptr ? std::nullopt : shortName(container);
    if (!name) {
        return fail(flags == CRYPT_NEWKEYSET ? NTE_BAD_KEYSET_PARAM : NTE_BAD_KEYSET);
    }
    const fs::path path = containerPath(*root, *name);
    std::error_code error;
    const bool exists = fs::is_directory(path, error);
    if (flags == CRYPT_NEWKEYSET) {
        if (exists) {
            return fail(NTE_EXISTS);
        }
        if (!fs::create_directories(path, error)) {
            return fail(NTE_BAD_KEYSET_PARAM);
        }
    } else if (!exists) {
        return fail(NTE_BAD_KEYSET);
    } else if (flags == CRYPT_DELETEKEYSET) {
        fs::remove_all(path, error);
        *provider = 0;
        return 1;
    }
    context.container = *name;
    *provider = newHandle();
    state().contexts[*provider] = context;
    return 1;
}

Bool capistub_CryptReleaseContext(ProvHandle provider, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptReleaseContext")) {
        return fail(*failure);
    }
    if (state().contexts.erase(provider) == 0) {
        return fail(NTE_BAD_UID);
    }
    return 1;
}

Bool capistub_CryptGetProvParam(ProvHandle provider, Dword param, uint8_t* data, Dword* length, Dword flags)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptGetProvParam")) {
        return fail(*failure);
    }
    Context* context = findContext(provider);
    if (context == nullptr) {
        return fail(NTE_BAD_UID);
    }
    switch (param) {
    case PP_NAME: {
        if (const auto vendor = state().vendors.find(context->type); vendor != state().vendors.end()) {
            return output(text(vendor->second), data, length);
        }
        if (isVipNetType(context->type)) {
            return output(text(VIPNET_VENDOR_NAME), data, length);
        }
        const auto root = home();
        std::error_code error;
        if (root && fs::exists(*root / "vendor", error)) {
            const Bytes name = readFile(*root / "vendor");
            return output(text(std::string(name.begin(), name.end())), data, length);
        }
        return output(text(VENDOR_NAME), data, length);
    }
    case PP_CHOOSE_CONTAINER: {
        // The first container in name order, or an empty text when there is none.
        std::vector<std::string> names = containerNames();
        return output(text(names.empty() ? std::string() : names.back()), data, length);
    }
    case PP_VERSION: {
        const auto root = home();
        std::error_code error;
        if (root && fs::exists(*root / "version", error)) {
            return output(readFile(*root / "version"), data, length);
        }
        return output(Bytes(std::begin(VERSION), std::end(VERSION)), data, length);
    }
    case PP_ENUMREADERS:
        return enumerateReaders(*context, data, length, flags);
    case PP_CONTAINER:
        if (context->container.empty()) {
            return fail(NTE_BAD_KEYSET);
        }
        return output(text(context->reportedName.value_or(context->container)), data, length);
    case PP_UNIQUE_CONTAINER:
    case PP_FQCN:
        if (context->container.empty()) {
            return fail(NTE_BAD_KEYSET);
        }
        return output(text(fullName(context->container)), data, length);
    case PP_ENUMCONTAINERS:
        return enumerateContainers(*context, data, length, flags);
    case PP_KEYSPEC: {
        const auto root = home();
        Dword specs = 0;
        std::error_code error;
        for (const Dword spec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
            if (root && !context->container.empty() &&
                fs::exists(keyFile(containerPath(*root, context->container), spec, ".pub"), error)) {
                specs |= spec;
            }
        }
        Bytes value(4);
        for (size_t i = 0; i < 4; ++i) {
            value[i] = static_cast<uint8_t>(specs >> (8 * i));
        }
        return output(value, data, length);
    }
    default:
        return fail(NTE_BAD_TYPE);
    }
}

Bool capistub_CryptSetProvParam(ProvHandle provider, Dword param, const uint8_t* data, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptSetProvParam")) {
        return fail(*failure);
    }
    Context* context = findContext(provider);
    if (context == nullptr) {
        return fail(NTE_BAD_UID);
    }
    const bool gostType = isGostType(context->type);
    // The parameter set: provider parameter 94 under ViPNet's types, 95 under the others.
    const Dword paramSetParam = isVipNetType(context->type) ? 94 : 95;
    if (param != paramSetParam || !gostType || data == nullptr) {
        return fail(NTE_BAD_TYPE);
    }
    context->paramSetOid = reinterpret_cast<const char*>(data);
    state().lastParamSetOid = context->paramSetOid;
    return 1;
}

Bool capistub_CryptGenKey(ProvHandle provider, Dword algorithmId, Dword, KeyHandle* key)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptGenKey")) {
        return fail(*failure);
    }
    const Context* context = findContext(provider);
    if (context == nullptr || key == nullptr) {
        return fail(NTE_BAD_UID);
    }
    const auto root = home();
    if (!root || context->container.empty() ||
        (algorithmId != AT_KEYEXCHANGE && algorithmId != AT_SIGNATURE)) {
        return fail(NTE_BAD_ALGID);
    }
    Bytes blob;
    const Dword result = generateKey(containerPath(*root, context->container), context->type,
                                     context->paramSetOid, algorithmId, blob);
    if (result != 0) {
        return fail(result);
    }
    *key = newHandle();
    state().keys[*key] = Key{context->container, algorithmId, blob};
    return 1;
}

Bool capistub_CryptGetUserKey(ProvHandle provider, Dword keySpec, KeyHandle* key)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptGetUserKey")) {
        return fail(*failure);
    }
    const Context* context = findContext(provider);
    if (context == nullptr || key == nullptr) {
        return fail(NTE_BAD_UID);
    }
    const auto root = home();
    if (!root || context->container.empty()) {
        return fail(NTE_NO_KEY);
    }
    const fs::path file = keyFile(containerPath(*root, context->container), keySpec, ".pub");
    std::error_code error;
    if (!fs::exists(file, error)) {
        return fail(NTE_NO_KEY);
    }
    *key = newHandle();
    state().keys[*key] = Key{context->container, keySpec, readFile(file)};
    return 1;
}

Bool capistub_CryptImportKey(ProvHandle provider, const uint8_t* data, Dword length, KeyHandle, Dword,
                             KeyHandle* key)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptImportKey")) {
        return fail(*failure);
    }
    const Context* context = findContext(provider);
    if (context == nullptr || key == nullptr) {
        return fail(NTE_BAD_UID);
    }
    if (data == nullptr) {
        return fail(NTE_BAD_DATA);
    }
    if (const Dword refused = checkBlob(Bytes(data, data + length), context->type)) {
        return fail(refused);
    }
    *key = newHandle();
    state().keys[*key] = Key{{}, 0, Bytes(data, data + length)};
    return 1;
}

Bool capistub_CryptDestroyKey(KeyHandle key)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptDestroyKey")) {
        return fail(*failure);
    }
    if (state().keys.erase(key) == 0) {
        return fail(NTE_BAD_KEY);
    }
    return 1;
}

Bool capistub_CryptGetKeyParam(KeyHandle handle, Dword param, uint8_t* data, Dword* length, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptGetKeyParam")) {
        return fail(*failure);
    }
    const Key* key = findKey(handle);
    if (key == nullptr) {
        return fail(NTE_BAD_KEY);
    }
    const auto root = home();
    if (!root || key->container.empty()) {
        return fail(NTE_BAD_TYPE);
    }
    const fs::path container = containerPath(*root, key->container);
    std::error_code error;
    if (param == KP_HASH_PARAM_OID || param == KP_PARAM_SET_OID) {
        const fs::path file = keyFile(container, key->spec, param == KP_HASH_PARAM_OID ? ".hash" : ".set");
        if (!fs::exists(file, error)) {
            return fail(NTE_BAD_TYPE);
        }
        Bytes oid = readFile(file);
        oid.push_back(0);
        return output(oid, data, length);
    }
    if (param == 26) {
        const fs::path file = keyFile(container, key->spec, ".cer");
        if (!fs::exists(file, error)) {
            // RSA keys are kept without a certificate: the parameter does not exist for them.
            const bool rsa = key->blob.size() > 5 && key->blob[4] == 0x00 && key->blob[5] == 0xA4;
            return fail(rsa ? NTE_BAD_TYPE : SCARD_E_NO_SUCH_CERTIFICATE);
        }
        return output(readFile(file), data, length);
    }
    return fail(NTE_BAD_TYPE);
}

Bool capistub_CryptSetKeyParam(KeyHandle handle, Dword param, const uint8_t* data, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptSetKeyParam")) {
        return fail(*failure);
    }
    const Key* key = findKey(handle);
    if (key == nullptr) {
        return fail(NTE_BAD_KEY);
    }
    const auto root = home();
    if (param != 26 || !root || key->container.empty()) {
        return fail(NTE_BAD_TYPE);
    }
    // The certificate carries its length in its DER header.
    const size_t length = data == nullptr || data[0] != 0x30 ? 0 : derLength(data);
    if (length == 0) {
        return fail(CRYPT_E_ASN1_BADTAG);
    }
    writeFile(keyFile(containerPath(*root, key->container), key->spec, ".cer"), Bytes(data, data + length));
    return 1;
}

Bool capistub_CryptExportKey(KeyHandle handle, KeyHandle, Dword blobType, Dword, uint8_t* data, Dword* length)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptExportKey")) {
        return fail(*failure);
    }
    const Key* key = findKey(handle);
    if (key == nullptr) {
        return fail(NTE_BAD_KEY);
    }
    if (blobType != PUBLICKEYBLOB) {
        return fail(NTE_BAD_TYPE);
    }
    return output(key->blob, data, length);
}

Dword capistub_putKey(const char* container, Dword keySpec, const uint8_t* blob, Dword length,
                      const char* hashOid)
{
    const std::lock_guard lock(state().mutex);
    const auto root = home();
    const auto name = container == nullptr ? std::nullopt : shortName(container);
    if (!root || !name || (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) || blob == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const fs::path path = containerPath(*root, *name);
    std::error_code error;
    fs::create_directories(path, error);
    writeFile(keyFile(path, keySpec, ".pub"), Bytes(blob, blob + length));
    if (hashOid != nullptr) {
        const std::string oid(hashOid);
        writeFile(keyFile(path, keySpec, ".hash"), Bytes(oid.begin(), oid.end()));
    }
    return 0;
}

void capistub_setVendor(Dword type, const char* name)
{
    const std::lock_guard lock(state().mutex);
    if (name == nullptr) {
        state().vendors.erase(type);
    } else {
        state().vendors[type] = name;
    }
}

void capistub_setTypeKnob(Dword type, Dword missing, Dword silentRefusal, const char* reportedName)
{
    const std::lock_guard lock(state().mutex);
    TypeKnob knob{missing, silentRefusal, std::nullopt};
    if (reportedName != nullptr) {
        knob.reportedName = reportedName;
    }
    state().typeKnobs[type] = knob;
}

const char* capistub_acquisitions()
{
    const std::lock_guard lock(state().mutex);
    return state().acquisitions.c_str();
}

const char* capistub_enumerationFlags()
{
    const std::lock_guard lock(state().mutex);
    return state().enumerationFlags.c_str();
}
