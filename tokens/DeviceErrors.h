#pragma once
// Errors of recognising a device in a reader; texts looked up at each what().

#include <exception>

#include "common/CryptoProviderErrors.h" // UnknownDevice, shared with the CSP key stores

class DeviceNotInitialized : public std::exception
{
public:
    const char* what() const noexcept override;
};
