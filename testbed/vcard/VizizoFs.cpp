#include "VizizoFs.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "gost_testcore.h"

namespace vcard {

using Reply = VizizoCard::Reply;

struct VizizoFs::File
{
    uint16_t fid = 0;
    bool df = false;
    Bytes name;     // DF name
    Bytes fixedFcp; // returned as it stands (DFs and key files of the profile)
    Bytes content;  // transparent EFs
    Bytes sa;       // tag 86
    uint8_t descriptor = 0x01;
    uint8_t lcs = 0x05; // 01 created, 04 deactivated, 05 activated
    // Key containers of the key DF.
    bool container = false;
    bool isProtected = false; // use needs the user PIN
    uint8_t paramSet = 0;
    uint8_t usage = 0; // 20 key agreement, 08 signing
    Bytes d;           // private key, empty without a key pair
    Bytes xy;          // public key X||Y, big-endian
    File* parent = nullptr;
    std::vector<std::unique_ptr<File>> children;

    File* child(uint16_t id) const
    {
        for (const auto& c : children) {
            if (c->fid == id) {
                return c.get();
            }
        }
        return nullptr;
    }
    File* add(std::unique_ptr<File> file)
    {
        file->parent = this;
        children.push_back(std::move(file));
        return children.back().get();
    }
};

namespace {

constexpr uint16_t MF_FID = 0x3F00;
constexpr uint8_t PIN_REF = 0x05;
constexpr uint8_t PUK_REF = 0x07;

Bytes tlv(uint8_t tag, const Bytes& value)
{
    Bytes out{tag, static_cast<uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes be16(size_t v)
{
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// The value of a simple TLV at the top level of data, if present and whole.
std::optional<Bytes> find(const Bytes& data, uint8_t tag)
{
    for (size_t at = 0; at + 2 <= data.size();) {
        const size_t n = data[at + 1];
        if (at + 2 + n > data.size()) {
            return std::nullopt;
        }
        if (data[at] == tag) {
            return Bytes(data.begin() + static_cast<long>(at + 2),
                         data.begin() + static_cast<long>(at + 2 + n));
        }
        at += 2 + n;
    }
    return std::nullopt;
}

// Command data (Lc and the bytes after it); nullopt when the APDU is shorter than its Lc says.
std::optional<Bytes> commandData(const Bytes& apdu)
{
    if (apdu.size() <= 4) {
        return Bytes{};
    }
    const size_t lc = apdu[4];
    if (apdu.size() == 5) {
        return Bytes{};
    }
    if (apdu.size() < 5 + lc) {
        return std::nullopt;
    }
    return Bytes(apdu.begin() + 5, apdu.begin() + 5 + static_cast<long>(lc));
}

std::unique_ptr<VizizoFs::File> makeFile(uint16_t fid, bool df, Bytes fixedFcp = {})
{
    auto f = std::make_unique<VizizoFs::File>();
    f->fid = fid;
    f->df = df;
    f->fixedFcp = std::move(fixedFcp);
    if (df) {
        f->descriptor = 0x38;
    }
    return f;
}

Bytes dfFcp(uint16_t fid, const std::string& name, const Bytes& sa)
{
    return tlv(0x62, cat({tlv(0x82, {0x38}), tlv(0x83, be16(fid)), tlv(0x84, Bytes(name.begin(), name.end())),
                          tlv(0x8A, {0x05}), tlv(0x86, sa), tlv(0xA5, tlv(0x8A, {0x01}))}));
}

// The curve of a card parameter-set number.
const gtc_curve* curveOf(uint8_t paramSet)
{
    switch (paramSet) {
    case 0:
    case 1:
        return gtc_curve_by_id(13); // CryptoPro B
    case 2:
        return gtc_curve_by_id(12); // CryptoPro A
    case 3:
        return gtc_curve_by_id(14); // CryptoPro C
    case 5:
        return gtc_curve_by_id(51); // TC26 256 A
    case 9:
    case 10:
    case 11:
        return gtc_curve_by_id(42 + paramSet - 9); // TC26 512 A, B, C
    default:
        return nullptr;
    }
}

// A big-endian number in the fewest bytes (at least one).
Bytes beMinimal(size_t v)
{
    Bytes out;
    do {
        out.insert(out.begin(), static_cast<uint8_t>(v));
        v >>= 8;
    } while (v != 0);
    return out;
}

const Bytes CONTAINER_SA_PROTECTED{0xFF, 0x06, 0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0xFF};
const Bytes CONTAINER_SA_OPEN{0xFF, 0x06, 0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF};

// A fresh key pair in the container; false for an unknown parameter set.
bool generateInto(VizizoFs::File& file, uint8_t paramSet)
{
    const gtc_curve* curve = curveOf(paramSet);
    if (curve == nullptr) {
        return false;
    }
    const size_t size = gtc_curve_size(curve);
    file.d.assign(size, 0);
    file.xy.assign(2 * size, 0);
    if (gtc_keygen(curve, file.d.data(), file.xy.data()) != GTC_OK) {
        file.d.clear();
        file.xy.clear();
        return false;
    }
    file.paramSet = paramSet;
    return true;
}

} // namespace

VizizoFs::VizizoFs(Profile profile) : m_profile(std::move(profile))
{
    m_mf = makeFile(MF_FID, true);
    m_flags = m_profile.flags;

    const Bytes keyDfSa =
        m_profile.wrongKeyDf ? Bytes{0xFF, 0xFF, 0x02, 0xFF, 0xD0} : Bytes{0xFF, 0xFF, 0x02, 0xFF, 0xD1};
    File* keyDf = m_mf->add(makeFile(0x051F, true, dfFcp(0x051F, "ZOVedDF", keyDfSa)));
    keyDf->name = Bytes{'Z', 'O', 'V', 'e', 'd', 'D', 'F'};
    File* pin = keyDf->add(
        makeFile(0x0005, false,
                 tlv(0x62, cat({tlv(0x82, {0x11}), tlv(0x83, {0x00, 0x05}), tlv(0x8A, {0x05}),
                                tlv(0x86, {0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x06, 0x06, 0xFF, 0xFF, 0xFF}),
                                tlv(0xA5, cat({tlv(0x87, {0x05}), tlv(0x89, {0x0A})}))}))));
    pin->descriptor = 0x11;
    File* puk = keyDf->add(
        makeFile(0x0007, false,
                 tlv(0x62, cat({tlv(0x82, {0x11}), tlv(0x83, {0x00, 0x07}), tlv(0x8A, {0x05}),
                                tlv(0x86, {0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}),
                                tlv(0xA5, tlv(0x87, {0x07}))}))));
    puk->descriptor = 0x11;
    for (uint8_t c : m_profile.containers) {
        auto container = makeFile(c, false);
        container->descriptor = 0x11;
        container->container = true;
        container->sa = CONTAINER_SA_OPEN;
        keyDf->add(std::move(container));
    }
    for (const bool isProtected : {false, true}) {
        for (uint8_t c : isProtected ? m_profile.protectedKeyContainers : m_profile.keyContainers) {
            auto container = makeFile(c, false);
            container->descriptor = 0x11;
            container->container = true;
            container->isProtected = isProtected;
            container->sa = isProtected ? CONTAINER_SA_PROTECTED : CONTAINER_SA_OPEN;
            container->usage = 0x28;
            const auto paramSet = m_profile.keyParamSets.find(c);
            generateInto(*container, paramSet == m_profile.keyParamSets.end() ? 2 : paramSet->second);
            keyDf->add(std::move(container));
        }
    }

    File* home = m_mf.get();
    if (m_profile.nested) {
        home = m_mf->add(makeFile(0x5000, true));
    }
    File* app = home->add(makeFile(0xBF11, true, dfFcp(0xBF11, "VESTRA11", m_profile.appSa)));
    app->name = Bytes{'V', 'E', 'S', 'T', 'R', 'A', '1', '1'};
    if (m_profile.appSa.size() > 3 && m_profile.appSa[3] == 0xFF) {
        auto flags = makeFile(0xC007, false);
        flags->content = {m_flags};
        flags->sa = {0x05, 0xFF, 0x05, 0x00, 0x05, 0xFF};
        app->add(std::move(flags));
    }
    for (const VizizoFile& provisioned : m_profile.files) {
        auto file = makeFile(provisioned.fid, false);
        file->content = provisioned.content;
        file->sa = {0x05, 0xFF, 0x05, static_cast<uint8_t>(provisioned.isPrivate ? PIN_REF : 0x00), 0x05, 0xFF};
        app->add(std::move(file));
    }
    m_secrets[PIN_REF].value = m_profile.pin;
    m_secrets[PUK_REF].value = m_profile.puk;
    m_currentDf = m_mf.get();
}

Bytes VizizoFs::pinSecret(const std::string& pin)
{
    uint8_t digest[32];
    if (gtc_digest_once(GTC_STREEBOG_256, reinterpret_cast<const uint8_t*>(pin.data()), pin.size(), digest) !=
        GTC_OK) {
        throw std::runtime_error("Streebog-256 of the PIN failed");
    }
    return Bytes(std::rbegin(digest), std::rbegin(digest) + 8);
}

std::shared_ptr<VizizoFs> VizizoFs::install(VizizoCard& card, Profile profile)
{
    auto fs = std::make_shared<VizizoFs>(std::move(profile));
    // Each row: CLA INS and the command; any command but CHANGE REFERENCE DATA closes an open value.
    auto row = [&card, fs](uint8_t cla, uint8_t ins, Reply (VizizoFs::*command)(const Bytes&)) {
        card.define(cla, ins, [fs, ins, command](VizizoCard&, const Bytes& apdu) {
            std::lock_guard lock(fs->m_lock);
            if (ins != 0x24) {
                fs->m_changeOpen.reset();
            }
            return ((*fs).*command)(apdu);
        });
    };
    row(0x00, 0xA4, &VizizoFs::select);
    row(0x00, 0xB0, &VizizoFs::readBinary);
    row(0x00, 0xD6, &VizizoFs::updateBinary);
    row(0x00, 0xE0, &VizizoFs::create);
    row(0x00, 0xE4, &VizizoFs::remove);
    row(0x00, 0x44, &VizizoFs::activate);
    row(0x00, 0x04, &VizizoFs::deactivate);
    row(0x00, 0xCA, &VizizoFs::getData);
    row(0x00, 0xDA, &VizizoFs::putData);
    row(0x00, 0x20, &VizizoFs::verify);
    row(0x00, 0x24, &VizizoFs::changeReference);
    row(0x00, 0x2C, &VizizoFs::resetRetryCounter);
    row(0x80, 0x52, &VizizoFs::forget);
    row(0x80, 0x76, &VizizoFs::createKeyPair);
    row(0x00, 0x46, &VizizoFs::generateKeyPair);
    row(0x00, 0x22, &VizizoFs::manageSecurityEnvironment);
    row(0x00, 0x2A, &VizizoFs::performSecurityOperation);
    row(0x80, 0x50, &VizizoFs::agreeKey);
    return fs;
}

VizizoFs::File* VizizoFs::keyDf() const
{
    return m_mf->child(0x051F);
}

VizizoFs::File* VizizoFs::appDf() const
{
    if (File* direct = m_mf->child(0xBF11)) {
        return direct;
    }
    File* nest = m_mf->child(0x5000);
    return nest != nullptr ? nest->child(0xBF11) : nullptr;
}

size_t VizizoFs::usedMemory(const File& dir) const
{
    size_t used = 0;
    for (const auto& c : dir.children) {
        used += c->df ? usedMemory(*c) : c->content.size();
    }
    return used;
}

size_t VizizoFs::freeMemory() const
{
    std::lock_guard lock(m_lock);
    const size_t used = usedMemory(*m_mf);
    return used >= m_profile.memory ? 0 : m_profile.memory - used;
}

Bytes VizizoFs::fcpOf(const File& file) const
{
    if (!file.fixedFcp.empty()) {
        return file.fixedFcp;
    }
    if (&file == m_mf.get()) {
        return tlv(0x62,
                   cat({tlv(0x82, {0x38}), tlv(0x83, be16(MF_FID)), tlv(0x8A, {0x05}),
                        tlv(0xA5, cat({tlv(0x80, beMinimal(m_profile.memory)), tlv(0x81, beMinimal(freeMemory()))}))}));
    }
    if (file.container) {
        const Bytes ref{static_cast<uint8_t>(file.fid)};
        const Bytes size = file.xy.size() > 64 ? Bytes{0x02, 0x00} : Bytes{0x01, 0x00};
        return tlv(0x62, cat({tlv(0x80, size), tlv(0x81, size), tlv(0x82, {file.descriptor}),
                              tlv(0x83, be16(file.fid)), tlv(0x86, file.sa), tlv(0x8A, {file.lcs}),
                              tlv(0xA5, cat({tlv(0x8B, {static_cast<uint8_t>(file.d.empty() ? 0x00 : 0x01)}),
                                             tlv(0x85, {static_cast<uint8_t>(file.xy.size() > 64 ? 0x23 : 0x21)}),
                                             tlv(0x8E, {file.paramSet}), tlv(0x86, {file.usage}), tlv(0x87, ref),
                                             tlv(0x88, ref), tlv(0x89, {0x03})}))}));
    }
    if (file.df) {
        return tlv(0x62, cat({tlv(0x82, {0x38}), tlv(0x83, be16(file.fid)), tlv(0x8A, {0x05})}));
    }
    return tlv(0x62, cat({tlv(0x80, be16(file.content.size())), tlv(0x82, {file.descriptor}),
                          tlv(0x83, be16(file.fid)), tlv(0x86, file.sa), tlv(0x8A, {file.lcs})}));
}

Reply VizizoFs::selected(File* file, bool fcp)
{
    if (file == nullptr) {
        return {{}, 0x6A82};
    }
    if (file->df) {
        m_currentDf = file;
        m_currentEf = nullptr;
    } else {
        m_currentDf = file->parent;
        m_currentEf = file;
        const auto& siblings = file->parent->children;
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i].get() == file) {
                m_walk = i;
            }
        }
    }
    return {fcp ? fcpOf(*file) : Bytes{}};
}

Reply VizizoFs::select(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (apdu.size() < 4 || !data) {
        return {{}, 0x6700};
    }
    const uint8_t p1 = apdu[2];
    const uint8_t p2 = apdu[3];
    const bool fcp = p2 == 0x04 || p2 == 0x06;
    auto byPath = [](File* from, const Bytes& path) -> File* {
        if (path.empty() || path.size() % 2 != 0) {
            return nullptr;
        }
        File* at = from;
        for (size_t i = 0; i < path.size(); i += 2) {
            if (at == nullptr || !at->df) {
                return nullptr;
            }
            at = at->child(static_cast<uint16_t>(path[i] << 8 | path[i + 1]));
        }
        return at;
    };
    switch (p1) {
    case 0x00:
        if (p2 == 0x06 || p2 == 0x0E) { // next
            if (m_currentDf == nullptr || m_currentEf == nullptr ||
                m_walk + 1 >= m_currentDf->children.size()) {
                return {{}, 0x6A82};
            }
            ++m_walk;
            File* next = m_currentDf->children[m_walk].get();
            m_currentEf = next;
            return {fcp ? fcpOf(*next) : Bytes{}};
        }
        if (data->empty()) { // first
            if (m_currentDf == nullptr || m_currentDf->children.empty()) {
                return {{}, 0x6A82};
            }
            m_walk = 0;
            m_currentEf = m_currentDf->children[0].get();
            return {fcp ? fcpOf(*m_currentEf) : Bytes{}};
        }
        if (data->size() != 2) {
            return {{}, 0x6A87};
        }
        if ((*data)[0] == 0x3F && (*data)[1] == 0x00) {
            return selected(m_mf.get(), fcp);
        }
        return selected(m_currentDf->child(static_cast<uint16_t>((*data)[0] << 8 | (*data)[1])), fcp);
    case 0x03:
        return selected(m_currentDf != nullptr ? m_currentDf->parent : nullptr, fcp);
    case 0x04: {
        std::vector<File*> todo{m_mf.get()};
        while (!todo.empty()) {
            File* f = todo.back();
            todo.pop_back();
            if (f->df && !f->name.empty() && f->name == *data) {
                return selected(f, fcp);
            }
            for (const auto& c : f->children) {
                todo.push_back(c.get());
            }
        }
        return {{}, 0x6A82};
    }
    case 0x08:
        return selected(byPath(m_mf.get(), *data), fcp);
    case 0x09:
        return selected(byPath(m_currentDf, *data), fcp);
    default:
        return {{}, 0x6A86};
    }
}

Reply VizizoFs::readBinary(const Bytes& apdu)
{
    if (m_currentEf == nullptr || m_currentEf->df || m_currentEf->descriptor != 0x01) {
        return {{}, 0x6986};
    }
    if (m_currentEf->sa.size() > 3 && m_currentEf->sa[3] == PIN_REF && !m_secrets[PIN_REF].verified) {
        return {{}, 0x6982};
    }
    if (m_readFault.count > 0 && m_currentEf->fid == m_readFault.fid && m_currentDf == appDf()) {
        if (m_readFault.after > 0) {
            --m_readFault.after;
        } else {
            --m_readFault.count;
            return {{}, m_readFault.sw};
        }
    }
    const size_t offset = static_cast<size_t>((apdu[2] & 0x7F) << 8 | apdu[3]);
    const size_t le = apdu.size() >= 5 && apdu[4] != 0 ? apdu[4] : 256;
    const Bytes& content = m_currentEf->content;
    if (offset > content.size()) {
        return {{}, 0x6B00};
    }
    const size_t n = std::min(le, content.size() - offset);
    return {
        Bytes(content.begin() + static_cast<long>(offset), content.begin() + static_cast<long>(offset + n))};
}

Reply VizizoFs::updateBinary(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (!data) {
        return {{}, 0x6700};
    }
    if (m_currentEf == nullptr || m_currentEf->df || m_currentEf->descriptor != 0x01) {
        return {{}, 0x6986};
    }
    if (m_refuseUpdates > 0) {
        --m_refuseUpdates;
        return {{}, m_refuseUpdateSw};
    }
    const size_t offset = static_cast<size_t>((apdu[2] & 0x7F) << 8 | apdu[3]);
    Bytes& content = m_currentEf->content;
    if (offset + data->size() > content.size()) {
        return {{}, 0x6700};
    }
    std::copy(data->begin(), data->end(), content.begin() + static_cast<long>(offset));
    return {};
}

Reply VizizoFs::create(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (!data || m_currentDf == nullptr) {
        return {{}, 0x6700};
    }
    if (m_refuseCreates > 0) {
        --m_refuseCreates;
        return {{}, m_refuseSw};
    }
    const auto fcp = find(*data, 0x62);
    const auto size = fcp ? find(*fcp, 0x80) : std::nullopt;
    const auto fid = fcp ? find(*fcp, 0x83) : std::nullopt;
    if (!size || size->size() != 2 || !fid || fid->size() != 2) {
        return {{}, 0x6A80};
    }
    const uint16_t id = static_cast<uint16_t>((*fid)[0] << 8 | (*fid)[1]);
    if (m_currentDf->child(id) != nullptr) {
        return {{}, 0x6A89};
    }
    const size_t bytes = static_cast<size_t>((*size)[0] << 8 | (*size)[1]);
    if (bytes > freeMemory()) {
        return {{}, 0x6A84};
    }
    auto file = makeFile(id, false);
    file->content.assign(bytes, 0x00);
    if (const auto sa = find(*fcp, 0x86)) {
        file->sa = *sa;
    }
    if (const auto descriptor = find(*fcp, 0x82); descriptor && !descriptor->empty()) {
        file->descriptor = (*descriptor)[0];
    }
    file->lcs = 0x01;
    return selected(m_currentDf->add(std::move(file)), false);
}

Reply VizizoFs::remove(const Bytes&)
{
    if (m_currentEf == nullptr) {
        return {{}, 0x6986};
    }
    if (!m_currentEf->fixedFcp.empty()) {
        return {{}, 0x6982};
    }
    auto& siblings = m_currentEf->parent->children;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [this](const auto& c) { return c.get() == m_currentEf; }));
    m_currentEf = nullptr;
    return {};
}

Reply VizizoFs::activate(const Bytes&)
{
    if (m_currentEf == nullptr) {
        return {{}, 0x6986};
    }
    m_currentEf->lcs = 0x05;
    return {};
}

Reply VizizoFs::deactivate(const Bytes&)
{
    if (m_currentEf == nullptr) {
        return {{}, 0x6986};
    }
    m_currentEf->lcs = 0x04;
    // A deactivated container loses its key pair: the slot can take a new one.
    m_currentEf->d.clear();
    m_currentEf->xy.clear();
    return {};
}

Reply VizizoFs::getData(const Bytes& apdu)
{
    if (apdu[3] == 0xD1) {
        const size_t le = apdu.size() >= 5 && apdu[4] != 0 ? apdu[4] : 256;
        if (le != m_profile.serial.size()) {
            return {{}, static_cast<uint16_t>(0x6C00 | (m_profile.serial.size() & 0xFF))};
        }
        return {m_profile.serial};
    }
    if (apdu[3] != 0x01) {
        return {{}, 0x6A88};
    }
    if (m_profile.getData01) {
        return {{*m_profile.getData01}};
    }
    const bool version1 = m_profile.appSa.size() > 3 && m_profile.appSa[3] == 0xFF;
    return {{version1 ? uint8_t{0x01} : m_flags}};
}

Reply VizizoFs::putData(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (apdu[3] != 0x01) {
        return {{}, 0x6A88};
    }
    if (!data || data->size() != 1) {
        return {{}, 0x6700};
    }
    m_flags = (*data)[0];
    return {};
}

Reply VizizoFs::verify(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    const auto found = m_secrets.find(apdu[3]);
    if (!data || found == m_secrets.end()) {
        return {{}, static_cast<uint16_t>(!data ? 0x6700 : 0x6A88)};
    }
    Secret& s = found->second;
    if (s.tries == 0) {
        return {{}, 0x6983};
    }
    if (data->empty()) {
        return {{}, static_cast<uint16_t>(s.verified ? 0x9000 : 0x6300 | s.tries)};
    }
    if (*data == s.value) {
        s.tries = MAX_TRIES;
        s.verified = true;
        return {};
    }
    s.verified = false;
    --s.tries;
    return {{}, static_cast<uint16_t>(0x6300 | s.tries)};
}

Reply VizizoFs::changeReference(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    const uint8_t ref = apdu[3];
    const auto found = m_secrets.find(ref);
    if (!data || data->empty() || apdu[2] != 0x01 || found == m_secrets.end()) {
        m_changeOpen.reset();
        return {{}, 0x6A86};
    }
    const bool allowed = ref == PIN_REF ? m_secrets[PIN_REF].verified || m_secrets[PUK_REF].verified
                                        : m_secrets[PUK_REF].verified;
    if (!allowed) {
        m_changeOpen.reset();
        return {{}, 0x6982};
    }
    Secret& s = found->second;
    if (m_changeOpen == ref) {
        s.value.insert(s.value.end(), data->begin(), data->end());
    } else {
        s.value = *data;
    }
    s.tries = MAX_TRIES;
    m_changeOpen = data->size() == 255 ? std::optional<uint8_t>(ref) : std::nullopt;
    return {};
}

Reply VizizoFs::resetRetryCounter(const Bytes& apdu)
{
    const auto found = m_secrets.find(apdu[3]);
    if (apdu[2] != 0x03 || found == m_secrets.end()) {
        return {{}, 0x6A86};
    }
    if (!m_secrets[PUK_REF].verified) {
        return {{}, 0x6982};
    }
    found->second.tries = MAX_TRIES;
    return {};
}

Reply VizizoFs::forget(const Bytes& apdu)
{
    for (auto& [ref, s] : m_secrets) {
        if (apdu[3] == 0x00 || apdu[3] == ref) {
            s.verified = false;
        }
    }
    return {};
}

VizizoFs::File* VizizoFs::container(uint8_t fid) const
{
    File* f = keyDf()->child(fid);
    return f != nullptr && f->container ? f : nullptr;
}

size_t VizizoFs::curveSize(uint8_t paramSet)
{
    const gtc_curve* curve = curveOf(paramSet);
    return curve != nullptr ? gtc_curve_size(curve) : 0;
}

// 80 76 P1 FID: P1 = 80 | 40 private | 20 derive | 10 sign | parameter set. A container that exists
// with a key pair is refused (6A 89); one without (new or deactivated) gets a fresh pair.
Reply VizizoFs::createKeyPair(const Bytes& apdu)
{
    if (apdu.size() < 5 || !commandData(apdu)) {
        return {{}, 0x6700};
    }
    const uint8_t p1 = apdu[2];
    const uint8_t fid = apdu[3];
    if ((p1 & 0x80) == 0 || fid < 0x08 || fid > 0x75 || curveOf(p1 & 0x0F) == nullptr) {
        return {{}, 0x6A86};
    }
    File* file = keyDf()->child(fid);
    if (file != nullptr && (!file->container || !file->d.empty())) {
        return {{}, 0x6A89};
    }
    if (file == nullptr) {
        auto fresh = makeFile(fid, false);
        fresh->descriptor = 0x11;
        fresh->container = true;
        file = keyDf()->add(std::move(fresh));
    }
    file->isProtected = (p1 & 0x40) != 0;
    file->sa = file->isProtected ? CONTAINER_SA_PROTECTED : CONTAINER_SA_OPEN;
    file->usage = static_cast<uint8_t>(((p1 & 0x20) != 0 ? 0x20 : 0) | ((p1 & 0x10) != 0 ? 0x08 : 0));
    file->lcs = 0x05;
    if (!generateInto(*file, p1 & 0x0F)) {
        return {{}, 0x6F00};
    }
    return {};
}

// 00 46 01 FID 04 A6 02 94 00: the public key X||Y of container FID.
Reply VizizoFs::generateKeyPair(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (!data || apdu[2] != 0x01 || *data != Bytes{0xA6, 0x02, 0x94, 0x00}) {
        return {{}, 0x6A86};
    }
    const File* file = container(apdu[3]);
    if (file == nullptr || file->d.empty()) {
        return {{}, 0x6A88};
    }
    return {file->xy};
}

// MSE RESTORE (F3) forgets the keys; SET 41 B6 {84 01 FID} picks the signing key, 81 B6 {83 01 FID}
// the verification key.
Reply VizizoFs::manageSecurityEnvironment(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (apdu.size() < 4 || !data) {
        return {{}, 0x6700};
    }
    if (apdu[2] == 0xF3) {
        m_signKey.reset();
        m_verifyKey.reset();
        return {};
    }
    if (apdu[3] != 0xB6 || data->size() != 3 || (*data)[1] != 0x01) {
        return {{}, 0x6A80};
    }
    if (apdu[2] == 0x41 && (*data)[0] == 0x84) {
        m_signKey = (*data)[2];
    } else if (apdu[2] == 0x81 && (*data)[0] == 0x83) {
        m_verifyKey = (*data)[2];
    } else {
        return {{}, 0x6A80};
    }
    return {};
}

Reply VizizoFs::usableKey(File* file, uint8_t usage, File** out)
{
    if (file == nullptr || file->d.empty()) {
        return {{}, 0x6A88};
    }
    if ((file->usage & usage) == 0) {
        return {{}, 0x6985};
    }
    if (file->isProtected && !m_secrets[PIN_REF].verified) {
        return {{}, 0x6982};
    }
    *out = file;
    return {{}, 0x9000};
}

// PSO 9E 9A: signs the data as a big-endian integer (r||s); PSO 00 A8 {9A hash 9E sig}: verifies.
Reply VizizoFs::performSecurityOperation(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (apdu.size() < 4 || !data) {
        return {{}, 0x6700};
    }
    File* file = nullptr;
    if (apdu[2] == 0x9E && apdu[3] == 0x9A) {
        if (!m_signKey) {
            return {{}, 0x6985};
        }
        if (Reply refused = usableKey(container(*m_signKey), 0x08, &file); file == nullptr) {
            return refused;
        }
        const gtc_curve* curve = curveOf(file->paramSet);
        Bytes rs(2 * gtc_curve_size(curve));
        if (data->size() != gtc_curve_size(curve) ||
            gtc_sign(curve, file->d.data(), data->data(), data->size(), rs.data()) != GTC_OK) {
            return {{}, 0x6A80};
        }
        return {rs};
    }
    if (apdu[2] == 0x00 && apdu[3] == 0xA8) {
        if (!m_verifyKey) {
            return {{}, 0x6985};
        }
        file = container(*m_verifyKey);
        if (file == nullptr || file->xy.empty()) {
            return {{}, 0x6A88};
        }
        // 9A hl hash 9E sl sig, sl in the long form 81 sl from 128 bytes on.
        const auto hash = find(*data, 0x9A);
        std::optional<Bytes> sig;
        if (hash && data->size() >= hash->size() + 4 && (*data)[hash->size() + 2] == 0x9E) {
            size_t at = hash->size() + 4;
            size_t n = (*data)[hash->size() + 3];
            if (n == 0x81 && data->size() > at) {
                n = (*data)[at++];
            }
            if (at + n == data->size()) {
                sig = Bytes(data->begin() + static_cast<long>(at), data->end());
            }
        }
        const gtc_curve* curve = curveOf(file->paramSet);
        if (!hash || !sig || sig->size() != 2 * gtc_curve_size(curve)) {
            return {{}, 0x6A80};
        }
        return {{},
                static_cast<uint16_t>(
                    gtc_verify(curve, file->xy.data(), hash->data(), hash->size(), sig->data()) == GTC_OK ? 0x9000
                                                                                                          : 0x6A80)};
    }
    return {{}, 0x6A86};
}

// 80 50 01 FID {X||Y of the peer, big-endian, then the UKM}: the VKO value of RFC 7836, Streebog-256
// of the shared point (X and Y little-endian), with the UKM read big-endian as received.
Reply VizizoFs::agreeKey(const Bytes& apdu)
{
    const auto data = commandData(apdu);
    if (!data || apdu[2] != 0x01) {
        return {{}, 0x6A86};
    }
    File* file = nullptr;
    if (Reply refused = usableKey(container(apdu[3]), 0x20, &file); file == nullptr) {
        return refused;
    }
    const gtc_curve* curve = curveOf(file->paramSet);
    const size_t size = gtc_curve_size(curve);
    if (data->size() < 2 * size) {
        return {{}, 0x6A80};
    }
    if (m_agreementAnswer) {
        return {*m_agreementAnswer};
    }
    Bytes point(2 * size);
    if (gtc_shared_point(curve, file->d.data(), data->data(), data->data() + 2 * size, data->size() - 2 * size,
                         point.data()) != GTC_OK) {
        return {{}, 0x6A80};
    }
    std::reverse(point.begin(), point.begin() + static_cast<long>(size));
    std::reverse(point.begin() + static_cast<long>(size), point.end());
    Bytes kek(32);
    if (gtc_digest_once(GTC_STREEBOG_256, point.data(), point.size(), kek.data()) != GTC_OK) {
        return {{}, 0x6F00};
    }
    return {kek};
}

Bytes VizizoFs::publicKey(uint8_t fid) const
{
    std::lock_guard lock(m_lock);
    const File* f = container(fid);
    return f != nullptr ? f->xy : Bytes{};
}

void VizizoFs::removeKeyFile(uint8_t fid)
{
    std::lock_guard lock(m_lock);
    auto& children = keyDf()->children;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [fid](const auto& c) { return c->fid == fid; }),
                   children.end());
    m_currentEf = nullptr;
}

void VizizoFs::setAgreementAnswer(std::optional<Bytes> answer)
{
    std::lock_guard lock(m_lock);
    m_agreementAnswer = std::move(answer);
}

void VizizoFs::refuseCreates(int count, uint16_t sw)
{
    std::lock_guard lock(m_lock);
    m_refuseCreates = count;
    m_refuseSw = sw;
}

void VizizoFs::refuseUpdates(int count, uint16_t sw)
{
    std::lock_guard lock(m_lock);
    m_refuseUpdates = count;
    m_refuseUpdateSw = sw;
}

void VizizoFs::refuseReads(uint16_t fid, int after, int count, uint16_t sw)
{
    std::lock_guard lock(m_lock);
    m_readFault = {fid, after, count, sw};
}

std::optional<Bytes> VizizoFs::appFile(uint16_t fid) const
{
    std::lock_guard lock(m_lock);
    const File* f = appDf()->child(fid);
    return f != nullptr ? std::optional<Bytes>(f->content) : std::nullopt;
}

void VizizoFs::putAppFile(uint16_t fid, Bytes content, uint8_t readCondition)
{
    std::lock_guard lock(m_lock);
    auto file = makeFile(fid, false);
    file->content = std::move(content);
    file->sa = {0x05, 0xFF, 0x05, readCondition, 0x05, 0xFF};
    appDf()->add(std::move(file));
}

std::vector<uint16_t> VizizoFs::appFiles() const
{
    std::lock_guard lock(m_lock);
    std::vector<uint16_t> out;
    for (const auto& c : appDf()->children) {
        out.push_back(c->fid);
    }
    return out;
}

bool VizizoFs::containerActive(uint8_t fid) const
{
    std::lock_guard lock(m_lock);
    const File* f = keyDf()->child(fid);
    return f != nullptr && f->lcs == 0x05;
}

bool VizizoFs::verified(uint8_t ref) const
{
    std::lock_guard lock(m_lock);
    return m_secrets.at(ref).verified;
}

int VizizoFs::tries(uint8_t ref) const
{
    std::lock_guard lock(m_lock);
    return m_secrets.at(ref).tries;
}

Bytes VizizoFs::secret(uint8_t ref) const
{
    std::lock_guard lock(m_lock);
    return m_secrets.at(ref).value;
}

uint8_t VizizoFs::flagsByte() const
{
    std::lock_guard lock(m_lock);
    if (const File* app = appDf(); app != nullptr) {
        if (const File* f = app->child(0xC007); f != nullptr && !f->content.empty()) {
            return f->content[0];
        }
    }
    return m_flags;
}

} // namespace vcard
