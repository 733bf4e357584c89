#pragma once
// Text operations on UTF-8 strings.

#include <string_view>

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUTF8(std::string_view text);

// True when `a` and `b` are equal once A-Z are folded to a-z; no other character is folded. For
// URL schemes and host names, which compare that way.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
