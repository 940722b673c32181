#pragma once
// What the layers registered in the provider's hooks while the library loaded: one line per maker,
// such as "key store 6" or "digest cryptocom". Kept in the library's symbol table (not exported)
// for the test that loads the shipped library and asks it.

#include <cstddef>

extern "C" size_t morvane_registered_hooks(char* buffer, size_t size);
