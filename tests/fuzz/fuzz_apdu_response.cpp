// Response APDUs over arbitrary answers: std::invalid_argument (fewer than 2 bytes) and the card
// errors of the status-word table (DeviceError and its apdu:: classes, InvalidPassword, KeyBlocked,
// PinLengthRange, PinBlocked, AccessDenied, FunctionCanceled, CardIsFull, FunctionNotImplemented)
// may come out. A raw response keeps every byte; check() fails exactly for non-passing words. The
// answer data are also read as a flat tag-length-value record list.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "pki/Tlv.h"
#include "tokens/ResponseAPDU.h"

namespace {

// True when the status word's exception is one of the allowed card errors.
bool raisesCardError(const apdu::Response& response)
{
    try {
        response.check();
        return false;
    } catch (const DeviceError&) {
    } catch (const InvalidPassword&) {
    } catch (const KeyBlocked&) {
    } catch (const PinLengthRange&) {
    } catch (const PinBlocked&) {
    } catch (const AccessDenied&) {
    } catch (const FunctionCanceled&) {
    } catch (const CardIsFull&) {
    } catch (const FunctionNotImplemented&) {
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes answer(data, data + size);
    if (size < 2) {
        try {
            apdu::Response response(answer, true);
            __builtin_trap();
        } catch (const std::invalid_argument&) {
        }
        return 0;
    }
    const apdu::Response raw(answer, true);
    const zs::Bytes body = raw.getData();
    if (body.size() != size - 2 || raw.getSw() != data[size - 2] * 256 + data[size - 1]) {
        __builtin_trap();
    }
    const bool passes = apdu::passes(static_cast<uint16_t>(raw.getSw()));
    if (raisesCardError(raw) == passes) {
        __builtin_trap();
    }
    if (passes) {
        const apdu::Response checked(answer, false);
        if (checked.getData() != body) {
            __builtin_trap();
        }
    }
    for (uint8_t offset = 0; offset < 4 && offset <= body.size(); ++offset) {
        if (!body.empty() && findTagValue(body[0], body, offset).size() > body.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
