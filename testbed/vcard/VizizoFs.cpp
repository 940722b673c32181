#include "VizizoFs.h"

#include <algorithm>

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
        container->sa = {0xFF, 0x06, 0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF};
        keyDf->add(std::move(container));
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
    m_secrets[PIN_REF].value = m_profile.pin;
    m_secrets[PUK_REF].value = m_profile.puk;
    m_currentDf = m_mf.get();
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
                        tlv(0xA5, cat({tlv(0x80, be16(m_profile.memory)), tlv(0x81, be16(freeMemory()))}))}));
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
    auto byPath = [this](File* from, const Bytes& path) -> File* {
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
    return {};
}

Reply VizizoFs::getData(const Bytes& apdu)
{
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

void VizizoFs::refuseCreates(int count, uint16_t sw)
{
    std::lock_guard lock(m_lock);
    m_refuseCreates = count;
    m_refuseSw = sw;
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
