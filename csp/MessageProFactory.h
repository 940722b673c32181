#pragma once
// Registers the MessagePro container (key-store type 6) with the provider core's key-store
// factories, with the names its token containers show. Runs when the library is loaded; tests that link the layer statically call it themselves.

void installMessageProKeyStore();
