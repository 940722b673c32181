#include "tokens/RutokenExtendedInfo.h"

#include <cstring>

#include "tokens/Pkcs11.h"

namespace rutoken {

namespace {

// The record is CK_ULONG fields with byte arrays between them; its size and places follow the
// width of CK_ULONG.
#if defined(_WIN32)
constexpr size_t RECORD_SIZE = 156;
constexpr size_t FLAGS_AT = 20;
constexpr size_t SERIAL_AT = 56;
constexpr size_t CLASS_AT = 140;
#else
constexpr size_t RECORD_SIZE = 240;
constexpr size_t FLAGS_AT = 40;
constexpr size_t SERIAL_AT = 112;
constexpr size_t CLASS_AT = 208;
#endif

} // namespace

ExtendedInfoReader::ExtendedInfoReader(const Pkcs11& module)
    : m_function(reinterpret_cast<Function>(module.getFunction("C_EX_GetTokenInfoExtended")))
{
}

ExtendedInfo ExtendedInfoReader::read(CK_SLOT_ID slot) const
{
    // CK_ULONG-aligned, as the module fills it field by field.
    std::array<CK_ULONG, RECORD_SIZE / sizeof(CK_ULONG) + 1> storage{};
    auto* record = reinterpret_cast<uint8_t*>(storage.data());
    const CK_ULONG size = RECORD_SIZE;
    std::memcpy(record, &size, sizeof(size));
    pkcs11::ENSURE_SUCCESS(m_function(slot, record));

    ExtendedInfo info;
    std::memcpy(&info.flags, record + FLAGS_AT, sizeof(info.flags));
    std::memcpy(info.serial.data(), record + SERIAL_AT, info.serial.size());
    std::memcpy(&info.tokenClass, record + CLASS_AT, sizeof(info.tokenClass));
    return info;
}

} // namespace rutoken
