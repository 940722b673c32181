#include "filestore/CComKeyContainer.h"

#include <utility>

#include "pki/DerEncoding.h"

namespace ccom {

namespace {

constexpr size_t PART_COUNT = 4;

} // namespace

KeyContainer::KeyContainer(zs::Bytes mk, zs::Bytes masks, zs::Bytes kek, zs::Bytes rnd)
    : m_mk(std::move(mk)), m_masks(std::move(masks)), m_kek(std::move(kek)), m_rnd(std::move(rnd))
{
}

KeyContainer& KeyContainer::operator=(const KeyContainer& other)
{
    if (this != &other) {
        setMk(other.m_mk);
        setMasks(other.m_masks);
        setKek(other.m_kek);
        setRnd(other.m_rnd);
    }
    return *this;
}

void KeyContainer::replace(zs::Bytes* part, const zs::Bytes& value)
{
    zs::secureZero(part);
    *part = value;
}

KeyContainer::KeyContainer(const zs::Bytes& der)
{
    std::vector<zs::Bytes> items = der::getSequense(der, true);
    if (items.size() != PART_COUNT) {
        return;
    }
    m_mk = der::getOctetString(items[0]);
    m_masks = der::getOctetString(items[1]);
    m_kek = der::getOctetString(items[2]);
    m_rnd = der::getOctetString(items[3]);
    for (zs::Bytes& item : items) {
        zs::secureZero(&item);
    }
}

zs::Bytes KeyContainer::derEncoding() const
{
    std::vector<zs::Bytes> parts{der::encode(m_mk), der::encode(m_masks), der::encode(m_kek),
                                 der::encode(m_rnd)};
    zs::Bytes encoding = der::encode(parts);
    for (zs::Bytes& part : parts) {
        zs::secureZero(&part);
    }
    return encoding;
}

KeyContainer::~KeyContainer()
{
    clear();
}

bool KeyContainer::empty() const
{
    return m_mk.empty() || m_masks.empty() || m_kek.empty() || m_rnd.empty();
}

void KeyContainer::clear()
{
    zs::secureZero(&m_mk);
    zs::secureZero(&m_masks);
    zs::secureZero(&m_kek);
    zs::secureZero(&m_rnd);
}

bool KeyContainer::operator==(const KeyContainer& other) const
{
    return m_mk == other.m_mk && m_masks == other.m_masks && m_kek == other.m_kek;
}

} // namespace ccom
