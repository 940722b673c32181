#ifndef MORVANE_COMMON_SETTINGS_H
#define MORVANE_COMMON_SETTINGS_H
/* Values the system fixes itself where its peers leave the choice open. Readable from C and C++:
 * the test stand-ins use the same constants. Secrets: never logged, never shown. */

/* The activation code that a Quorra token waiting for activation expects: eight decimal digits.
 * It is part of the token's protocol, not a user secret. */
static const char QUORRA_ACTIVATION_CODE[] = "65311535";

#endif
