#include "tokens/ReaderStatus.h"

namespace {

struct StateText
{
    unsigned long bit;
    const char* text;
};

const StateText STATE_TEXTS[] = {
    {0x001, "Ignore this reader"}, {0x004, "Reader unknown"},     {0x008, "Status unavailable"},
    {0x010, "Card removed"},       {0x020, "Card in the reader"}, {0x040, "ATR matches card"},
    {0x080, "Exclusive Mode"},     {0x100, "Shared Mode"},        {0x200, "Unresponsive card"},
};

} // namespace

std::string stringifyState(unsigned long state)
{
    std::string out;
    for (const StateText& entry : STATE_TEXTS) {
        if ((state & entry.bit) != 0) {
            if (!out.empty()) {
                out += ", ";
            }
            out += entry.text;
        }
    }
    return out;
}
