#pragma once
// Keeps a primitive with a run-time choice of processor forms on its portable form while it lives
// (Force is the primitive's force function: 1 forces, 0 restores the processor's choice).

namespace vardo_test {

template <void (*Force)(int)> class ForcedPortable
{
public:
    ForcedPortable() { Force(1); }
    ~ForcedPortable() { Force(0); }
    ForcedPortable(const ForcedPortable&) = delete;
    ForcedPortable& operator=(const ForcedPortable&) = delete;
};

} // namespace vardo_test
