// The module's slot enumeration over an arbitrary PC/SC service, fed in process: reader names,
// cards and their ATRs, reader attributes (friendly name, vendor, version text) and the card's
// answers while a token's information is read. Input: byte 0 the reader count (bits 0-1) and a
// lost service at the first listing (bit 2); per reader a name, an ATR (empty: no card), a
// friendly name, a vendor name and a version text, each a length byte and that many bytes; the
// rest are card answers, each a length byte and that many bytes. Allowed results: C_GetSlotList
// CKR_OK; slot and token queries CKR_OK, CKR_TOKEN_NOT_PRESENT or a code in the vendor range. The
// list ends with the software-token slot, its ids are distinct, a second listing keeps them, and
// C_Finalize leaves no PC/SC context open.
#include <reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "module/function.h"
#include "tests/fuzz/P11FuzzInput.h"
#include "tests/fuzz/SelftestOnce.h"
#include "tests/module/p11/AnswerScript.h"
#include "tests/module/p11/FakePcsc.h"

namespace {

using p11_fuzz::take;

std::vector<CK_SLOT_ID> list()
{
    CK_ULONG count = 0;
    if (C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) {
        std::abort();
    }
    std::vector<CK_SLOT_ID> ids(count);
    if (C_GetSlotList(CK_FALSE, ids.data(), &count) != CKR_OK || count != ids.size()) {
        std::abort();
    }
    return ids;
}

bool allowed(CK_RV rv)
{
    return rv == CKR_OK || rv == CKR_TOKEN_NOT_PRESENT || (rv & CKR_VENDOR_DEFINED) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) {
        return 0;
    }
    vardo_test::FakePcsc fake;
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    for (int i = 0; i < (data[0] & 3); ++i) {
        vardo_test::FakePcsc::Reader reader;
        for (const uint8_t b : take(at, end)) {
            reader.name.push_back(b != 0 ? static_cast<char>(b) : 'x');
        }
        if (reader.name.empty()) {
            reader.name = "Reader " + std::to_string(i);
        }
        reader.atr = take(at, end);
        reader.attributes[SCARD_ATTR_DEVICE_FRIENDLY_NAME] = take(at, end);
        reader.attributes[SCARD_ATTR_VENDOR_NAME] = take(at, end);
        reader.attributes[SCARD_ATTR_VENDOR_IFD_VERSION] = take(at, end);
        fake.readers.push_back(reader);
    }
    if (data[0] & 4) {
        fake.listResult = SCARD_E_NO_SERVICE;
    }
    vardo_test::AnswerScript answers(at, static_cast<size_t>(end - at));
    fake.card = [&](const std::vector<uint8_t>&) { return answers.next(); };

    if (C_Initialize(nullptr) != CKR_OK) {
        std::abort();
    }
    const std::vector<CK_SLOT_ID> ids = list();
    if (ids.empty() || ids.back() != 0 || std::set<CK_SLOT_ID>(ids.begin(), ids.end()).size() != ids.size()) {
        std::abort();
    }
    for (const CK_SLOT_ID id : ids) {
        CK_SLOT_INFO slot{};
        CK_TOKEN_INFO token{};
        if (C_GetSlotInfo(id, &slot) != CKR_OK || !allowed(C_GetTokenInfo(id, &token))) {
            std::abort();
        }
    }
    if (list() != ids) {
        std::abort();
    }
    if (C_Finalize(nullptr) != CKR_OK || fake.contextsOpen != 0) {
        std::abort();
    }
    return 0;
}
