#ifndef MORVANE_COMMON_SETTINGS_H
#define MORVANE_COMMON_SETTINGS_H
/* Values the system fixes itself where its peers leave the choice open. Readable from C and C++:
 * the test stand-ins use the same constants. Secrets: never logged, never shown. */

/* The activation code that a Quorra token waiting for activation expects: eight decimal digits. */
static const char QUORRA_ACTIVATION_CODE[] = "65311535";

/* The administrator PIN of the JaCarta GOST verification sessions: 32 characters. */
static const char JACARTA_ADMIN_PIN[] = "RN8NONBLYPB346UTII259VK5ZX8U3BS9";

#endif
