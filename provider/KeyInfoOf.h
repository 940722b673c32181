#pragma once
// The description of one key of one store, as the provider hands it out.

#include <memory>

#include "provider/KeyInfo.h"

class KeyStore;
class KeyRecord;

// KeyNotFound when either is empty. A parameter set without a standard name leaves the name empty.
KeyInfo keyInfoOf(const std::shared_ptr<KeyStore>& store, const std::shared_ptr<KeyRecord>& key);
