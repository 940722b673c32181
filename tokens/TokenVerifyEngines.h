#pragma once
// Registers the token layer's digest engines ("vizizo", "rutoken_*", "jacarta_2") and verification
// engines (the software slot for "vizizo", the devices) with the provider core. Runs when the
// library is loaded; tests that link the layer statically call it themselves.

void installTokenVerifyEngines();
