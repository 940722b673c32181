#pragma once
// What the provider needs of a document-confirmation token: its serial and a signature of signed
// attributes with the device's own key. The token's key store implements it beside KeyStore.

#include "common/StringUtils.h"

namespace pkcs9 {
class Attributes;
}

class ConfirmationDevice
{
public:
    virtual ~ConfirmationDevice() = default;

    // The device key's signature of the DER of the attributes.
    virtual zs::Bytes signByDeviceKey(const pkcs9::Attributes& attributes) = 0;
    // The serial bytes as the device stores them (asStored), or reversed.
    virtual zs::Bytes serialData(bool asStored) = 0;
};
