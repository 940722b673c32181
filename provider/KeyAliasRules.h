#pragma once
// The syntax every new key alias must follow, whatever the store.

#include <string_view>

// EmptyKeyAlias for an empty alias; InvalidKeyAlias without a character for a text that is not
// UTF-8 of one- and two-byte sequences or that holds a NUL; InvalidKeyAlias naming the character for an alias holding a
// forbidden one. Of several forbidden characters the one that comes first in the table is named.
void checkKeyAliasSyntax(std::string_view alias);
