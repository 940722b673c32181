#pragma once
// The byte string in which the card keeps an object's attributes, written and read by hand: a
// 32-bit record count, then per record a 32-bit type, a 32-bit length and the value, all numbers
// little-endian.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "module/cryptoki.h"

namespace vardo_test {

using BlobBytes = std::vector<uint8_t>;

struct BlobRecord {
    uint32_t type;
    BlobBytes value;
    std::optional<uint32_t> length{}; // the stored length field; none: the value's size
};

inline void putLe32(BlobBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A blob: the count (the records' number unless given), then each record.
inline BlobBytes blob(const std::vector<BlobRecord>& records, std::optional<int32_t> count = {})
{
    BlobBytes out;
    putLe32(out, static_cast<uint32_t>(count.value_or(static_cast<int32_t>(records.size()))));
    for (const BlobRecord& r : records) {
        putLe32(out, r.type);
        putLe32(out, r.length.value_or(static_cast<uint32_t>(r.value.size())));
        out.insert(out.end(), r.value.begin(), r.value.end());
    }
    return out;
}

inline BlobBytes text(const std::string& s)
{
    return BlobBytes(s.begin(), s.end());
}

inline BlobBytes ulong8(CK_ULONG v)
{
    BlobBytes out(8);
    std::memcpy(out.data(), &v, 8);
    return out;
}

// The records of a well-formed blob with nothing after them.
inline std::vector<BlobRecord> blobRecords(const uint8_t* data, size_t size)
{
    auto at32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
        return v;
    };
    std::vector<BlobRecord> out;
    if (size < 4) {
        ADD_FAILURE() << "blob of " << size << " bytes";
        return out;
    }
    const uint32_t n = at32(0);
    size_t at = 4;
    for (uint32_t i = 0; i < n; ++i) {
        if (at + 8 > size) {
            ADD_FAILURE() << "record " << i << " past the end";
            return out;
        }
        const uint32_t length = at32(at + 4);
        BlobRecord r{at32(at), {}, length};
        at += 8;
        if (at + length > size) {
            ADD_FAILURE() << "value " << i << " past the end";
            return out;
        }
        r.value.assign(data + at, data + at + length);
        at += length;
        out.push_back(r);
    }
    for (; at < size; ++at)
        EXPECT_EQ(data[at], 0) << "bytes after the last record";
    return out;
}

// The value of the last record of a type, if any.
inline std::optional<BlobBytes> blobValue(const BlobBytes& b, uint32_t type)
{
    std::optional<BlobBytes> found;
    for (const BlobRecord& r : blobRecords(b.data(), b.size()))
        if (r.type == type)
            found = r.value;
    return found;
}

} // namespace vardo_test
