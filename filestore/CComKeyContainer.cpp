#include "filestore/CComKeyContainer.h"

namespace ccom {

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
