#pragma once
// Turning the CryptoCom library's failures into exceptions.

#include "common/CodedErrors.h"

namespace ccom {

// Int result of a library call: 0 is failure, anything else success.
using RESPONSE = int;

// Raises the library's last error (CCOM_GetLastError): 3 InvalidPassword, 9 UnknownAlgorithm,
// 11 std::bad_alloc, the codes with a fixed Russian text CryptoComError with that text, any other
// code CryptoComError with the internal-error text of the current language. Codes are cut to 16 bits.
[[noreturn]] void handleError();

// Raises the error of the given library code as handleError does.
[[noreturn]] void throwLibraryError(int code);

// handleError when the result is 0.
void checkResponse(RESPONSE response);

namespace ctx {

// handleError when the handle is null.
void check(const void* handle);

// An operation needs a PSE and the instance has none (code 101, text fixed at construction).
class PseNotInitialized : public CryptoComError
{
public:
    PseNotInitialized();
};

} // namespace ctx

} // namespace ccom
