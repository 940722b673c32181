#ifndef MORVANE_SHACORE_CPU_CHOICE_H
#define MORVANE_SHACORE_CPU_CHOICE_H
/* The run-time choice between the portable form of a primitive and a form on processor extensions
 * (plain C11, for C callers): made once from a detection function, every thread arriving at the same
 * value; tests can keep to the portable form. */

#include <stdatomic.h>

typedef struct cpu_choice
{
    int (*available)(void);     /* 1 when the processor runs the extension form */
    atomic_int chosen;          /* 0: not chosen yet, 1: portable, 2: extensions */
    atomic_int forced_portable; /* set by tests */
} cpu_choice;

#define CPU_CHOICE_INIT(available)                                                                           \
    {                                                                                                        \
        (available), 0, 0                                                                                    \
    }

/* 1 when the extension form is to run now. */
int cpu_choice_extensions(cpu_choice* choice);
/* 1 keeps to the portable form whatever the processor has, 0 restores the processor's choice. */
void cpu_choice_force_portable(cpu_choice* choice, int portable);

#endif
