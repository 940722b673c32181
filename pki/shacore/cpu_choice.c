#include "pki/shacore/cpu_choice.h"

int cpu_choice_extensions(cpu_choice* choice)
{
    if (atomic_load_explicit(&choice->forced_portable, memory_order_relaxed)) {
        return 0;
    }
    int chosen = atomic_load_explicit(&choice->chosen, memory_order_relaxed);
    if (chosen == 0) {
        chosen = choice->available() ? 2 : 1;
        atomic_store_explicit(&choice->chosen, chosen, memory_order_relaxed);
    }
    return chosen == 2;
}

void cpu_choice_force_portable(cpu_choice* choice, int portable)
{
    atomic_store_explicit(&choice->forced_portable, portable != 0, memory_order_relaxed);
}
