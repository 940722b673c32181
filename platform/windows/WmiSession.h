#pragma once
// One WMI query on the calling thread: COM initialised for the multithreaded apartment, the WMI
// locator, and the services of one namespace once connected. Releases the services, then the
// locator, then uninitialises COM.

#include <memory>
#include <string_view>

#include "platform/windows/WindowsSystem.h"

struct ComRelease
{
    void operator()(winsys::ComObject* object) const { winsys::api().release(object); }
};
using ComPtr = std::unique_ptr<winsys::ComObject, ComRelease>;

class WmiSession
{
public:
    // Throws detector::InternalError; a thread already in a single-threaded apartment fails.
    WmiSession();
    WmiSession(const WmiSession&) = delete;
    WmiSession& operator=(const WmiSession&) = delete;

    // Connects to the namespace and sets the proxy security on the services; throws
    // detector::InternalError.
    void connect(std::u16string_view nameSpace);
    // A forward-only enumerator of the WQL query's results; throws detector::InternalError.
    ComPtr execQuery(std::u16string_view query);

private:
    // Balances a successful CoInitializeEx.
    struct ComApartment
    {
        ComApartment();
        ~ComApartment();
        ComApartment(const ComApartment&) = delete;
        ComApartment& operator=(const ComApartment&) = delete;
    };

    // Destroyed in reverse order: services, locator, apartment.
    ComApartment m_apartment;
    ComPtr m_locator;
    ComPtr m_services;
};
