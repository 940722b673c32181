/*
 * Asks a card in a reader for its remaining user-PIN attempts over a new SCardProvider connection
 * for each call, and turns card statuses into counts or PinBlocked. One variant takes the count
 * from the exception raised by a data-less VERIFY; the other reads the chip data and subtracts one
 * counter byte from another.
 */
#include "tokens/TokenPinTries.h"

#include "common/CryptoProviderErrors.h"
#include "tokens/ApduErrors.h"
#include "tokens/CommandAPDU.h"
#include "tokens/SCardProvider.h"

namespace {

// Returned when the card gives no count: after a successful VERIFY, or when the chip-data command
// is unknown.
constexpr int32_t UNLIMITED_TRIES = 16;

} // namespace

namespace rutoken {

int32_t pinTries(const std::string& reader)
{
    SCardProvider card(reader);
    try {
        card.executeCommand(apdu::Command(0x00, 0x20, 0x00, 0x02), false);
        return UNLIMITED_TRIES;
    } catch (const InvalidPassword& e) {
        return e.tries();
    } catch (const KeyBlocked&) {
        throw PinBlocked();
    }
}

} // namespace rutoken

namespace jacarta {

zs::Bytes getChipData(const std::string& reader)
{
    SCardProvider card(reader);
    zs::Bytes data = card.executeCommand(apdu::Command(0x80, 0x38, 0x20, 0x00), false).getData();
    if (data.size() != CHIP_DATA_SIZE) {
        throw apdu::CardNotFormatted();
    }
    return data;
}

int32_t pinTries(const zs::Bytes& chipData)
{
    // Example: byte 12 = 10 and byte 13 = 3 give 7 tries. at() throws std::out_of_range on chip
    // data shorter than 14 bytes.
    const int32_t tries = static_cast<int32_t>(chipData.at(12)) - static_cast<int32_t>(chipData.at(13));
    if (tries < 1) {
        throw PinBlocked();
    }
    return tries;
}

int32_t pinTries(const std::string& reader)
{
    zs::Bytes chipData;
    try {
        chipData = getChipData(reader);
    } catch (const apdu::UnknownCommand&) {
        return UNLIMITED_TRIES;
    }
    return pinTries(chipData);
}

} // namespace jacarta
