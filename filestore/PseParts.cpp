#include "filestore/PseParts.h"

#include <utility>

PseParts::PseParts(zs::Bytes mk, zs::Bytes masks, zs::Bytes kek, zs::Bytes rnd)
    : m_mk(std::move(mk)), m_masks(std::move(masks)), m_kek(std::move(kek)), m_rnd(std::move(rnd))
{
}

PseParts& PseParts::operator=(const PseParts& other)
{
    if (this != &other) {
        setMk(other.m_mk);
        setMasks(other.m_masks);
        setKek(other.m_kek);
        setRnd(other.m_rnd);
    }
    return *this;
}

PseParts::~PseParts()
{
    clear();
}

bool PseParts::empty() const
{
    return m_mk.empty() || m_masks.empty() || m_kek.empty() || m_rnd.empty();
}

void PseParts::clear()
{
    zs::secureZero(&m_mk);
    zs::secureZero(&m_masks);
    zs::secureZero(&m_kek);
    zs::secureZero(&m_rnd);
}

void PseParts::replace(zs::Bytes* part, const zs::Bytes& value)
{
    zs::secureZero(part);
    *part = value;
}
