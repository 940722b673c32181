// librdrsup: the thread's last error; left out when CAPISTUB_NO_LAST_ERROR is defined, as in the
// CSP releases that export it from libcapi10 only.
#include "CapiStub.h"

#ifndef CAPISTUB_NO_LAST_ERROR
CAPISTUB_EXPORT Dword GetLastError()
{
    return capistub_GetLastError();
}
#endif

// Reader support proper is not needed by the layer.
CAPISTUB_EXPORT Dword capistub_rdrsupLoaded()
{
    return 1;
}
