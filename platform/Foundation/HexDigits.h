#pragma once
// Hexadecimal digits, for the stand-in's own text forms (UUIDs, percent escapes, log escapes,
// dynamic type identifiers). Header-only, so that every framework of the stand-in can use it.

#include <string>

namespace foundation {

enum class HexLetters { upper, lower };

// Appends the two hexadecimal digits of `byte` to `out`, the high one first.
inline void appendHexByte(std::string& out, unsigned char byte, HexLetters letters) {
    const char* digits = letters == HexLetters::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The value of the hexadecimal digit `c` in either case, or -1 for any other character.
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace foundation
