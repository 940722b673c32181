#pragma once
// The four parts of a CryptoCom PSE as a file key record keeps them: mk, masks, kek and rnd. The
// record stores them without looking inside; they are zeroised when replaced or released.

#include "common/StringUtils.h"

class PseParts
{
public:
    PseParts() = default;
    PseParts(zs::Bytes mk, zs::Bytes masks, zs::Bytes kek, zs::Bytes rnd);
    PseParts(const PseParts& other) = default;
    PseParts& operator=(const PseParts& other);
    ~PseParts();

    zs::Bytes mk() const { return m_mk; }
    zs::Bytes masks() const { return m_masks; }
    zs::Bytes kek() const { return m_kek; }
    zs::Bytes rnd() const { return m_rnd; }
    void setMk(const zs::Bytes& mk) { replace(&m_mk, mk); }
    void setMasks(const zs::Bytes& masks) { replace(&m_masks, masks); }
    void setKek(const zs::Bytes& kek) { replace(&m_kek, kek); }
    void setRnd(const zs::Bytes& rnd) { replace(&m_rnd, rnd); }

    // True when any part is empty: a PSE needs all four.
    bool empty() const;
    // Overwrites the four parts with zeros and empties them.
    void clear();
    bool operator==(const PseParts& other) const = default;

private:
    static void replace(zs::Bytes* part, const zs::Bytes& value);

    zs::Bytes m_mk;
    zs::Bytes m_masks;
    zs::Bytes m_kek;
    zs::Bytes m_rnd;
};
