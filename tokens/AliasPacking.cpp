/*
 * Packs and unpacks aliases by swapping frequent Cyrillic letter groups for single code bytes.
 * Four tables, words, four-, three- and two-letter groups, each hold parallel arrays of codes and
 * UTF-8 groups and are collected in TABLES. encodeAlias and decodeAlias walk the tables and their
 * entries in the same order through alias_packing::encode and decode, which turn each group into
 * Windows-1251 bytes and hand it to replaceAll. Because the tables run longest first, a long group
 * is packed before the shorter groups inside it can break it up.
 */
#include "tokens/AliasPacking.h"

#include <iterator>
#include <string_view>

#include "common/Encoding.h"

namespace {

// codes[i] stands for groups[i]; count is the number of entries in both arrays.
struct CodeTable
{
    const uint8_t* codes;
    const char* const* groups;
    int count;
};

constexpr uint8_t WORD_CODES[] = {0xB6, 0xB7, 0xBC, 0x7F};
constexpr const char* WORD_GROUPS[] = {"иректор", "ухгалтер", "енеральный", "лавный"};

constexpr uint8_t TETRAGRAF_CODES[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xB5};
constexpr const char* TETRAGRAF_GROUPS[] = {"лько", "врем", "тобы", "огда", "азал",
                                            "олып", "еред", "отор", "ключ"};

constexpr uint8_t TRIGRAF_CODES[] = {0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14};
constexpr const char* TRIGRAF_GROUPS[] = {"ств", "был", "при", "про", "ере",
                                          "ого", "ост", "ись", "енн", "вет"};

constexpr uint8_t DIGRAF_CODES[] = {
    0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x80, 0x85, 0x86, 0x87, 0x89, 0x8A,
    0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x99, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
    0xA6, 0xA7, 0xA9, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xBD, 0xBE, 0xBF};
constexpr const char* DIGRAF_GROUPS[] = {
    "то", "ст", "ов", "ен", "по", "аз", "ак", "ер", "ол", "ор", "он", "ел", "ет", "ам",  "от", "ом", "ас",
    "ан", "ин", "ск", "на", "за", "ар", "ик", "пр", "ев", "ив", "ит", "ил", "ед", "ем",  "ть", "ал", "ат",
    "ав", "ся", "ее", "об", "од", "ос", "ис", "ог", "им", "ег", "ич", "сь", "оо", " \"", "\" "};

// Keeps each pair of arrays the same length; dropping an entry from one side fails to compile.
static_assert(std::size(WORD_CODES) == std::size(WORD_GROUPS));
static_assert(std::size(TETRAGRAF_CODES) == std::size(TETRAGRAF_GROUPS));
static_assert(std::size(TRIGRAF_CODES) == std::size(TRIGRAF_GROUPS));
static_assert(std::size(DIGRAF_CODES) == std::size(DIGRAF_GROUPS));

// The order of this array is the order in which tables are packed and unpacked.
constexpr CodeTable TABLES[] = {
    {WORD_CODES, WORD_GROUPS, static_cast<int>(std::size(WORD_CODES))},
    {TETRAGRAF_CODES, TETRAGRAF_GROUPS, static_cast<int>(std::size(TETRAGRAF_CODES))},
    {TRIGRAF_CODES, TRIGRAF_GROUPS, static_cast<int>(std::size(TRIGRAF_CODES))},
    {DIGRAF_CODES, DIGRAF_GROUPS, static_cast<int>(std::size(DIGRAF_CODES))},
};

// Every occurrence of from, left to right, becomes to. Neither side can occur in the other, so this
// equals replacing the first occurrence again and again, in one pass.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // Empty text or an empty group leaves the text unchanged.
    if (text.empty() || from.empty()) {
        return;
    }
    // With no match the text is left untouched and nothing is allocated.
    size_t position = text.find(from);
    if (position == std::string::npos) {
        return;
    }
    std::string result;
    result.reserve(text.size());
    size_t start = 0;
    // Each pass copies the gap before the match and then the replacement; the search resumes after
    // the match, so replaced bytes are never searched again. Example: "xabyab" with "ab" to "X"
    // finds 1, then 4, and gives "xXyX".
    while (position != std::string::npos) {
        result.append(text, start, position - start);
        result.append(to);
        start = position + from.size();
        position = text.find(from, start);
    }
    // Copies whatever follows the last match.
    result.append(text, start, std::string::npos);
    text = std::move(result);
}

} // namespace

namespace alias_packing {

void encode(std::string& text, const uint8_t* codes, const char* const* groups, int count)
{
    for (int i = 0; i < count; ++i) {
        // The group is converted to Windows-1251 on every call, once per entry.
        const std::string group = encoding::utf8_to_cp1251(groups[i]);
        const char code = static_cast<char>(codes[i]);
        // The one-byte view points at the local code, which outlives the call.
        replaceAll(text, group, std::string_view(&code, 1));
    }
}

void decode(std::string& text, const uint8_t* codes, const char* const* groups, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string group = encoding::utf8_to_cp1251(groups[i]);
        const char code = static_cast<char>(codes[i]);
        // Same entry order as encode, with the two sides of the replacement swapped.
        replaceAll(text, std::string_view(&code, 1), group);
    }
}

} // namespace alias_packing

void encodeAlias(std::string& text)
{
    // Tables are applied in order, and each works on the output of the one before.
    for (const CodeTable& table : TABLES) {
        alias_packing::encode(text, table.codes, table.groups, table.count);
    }
}

void decodeAlias(std::string& text)
{
    // Unpacks in the same order as encodeAlias.
    for (const CodeTable& table : TABLES) {
        alias_packing::decode(text, table.codes, table.groups, table.count);
    }
}
