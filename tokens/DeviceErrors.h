#pragma once
// Errors of recognising a device in a reader; texts looked up at each what().

#include <exception>

class UnknownDevice : public std::exception
{
public:
    const char* what() const noexcept override;
};

class DeviceNotInitialized : public std::exception
{
public:
    const char* what() const noexcept override;
};
