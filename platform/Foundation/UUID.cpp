/*
 * Draws sixteen bytes from the kernel's random source, overwrites six of their bits with fixed
 * marks, and prints them as hyphenated hexadecimal.
 */
#include "Foundation/UUID.h"

#include "Foundation/HexDigits.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

UUID::UUID() {
    std::size_t filled = 0;
    while (filled < sizeof bytes_) {
        // A call may return fewer bytes than asked, so the next continues after those already
        // filled.
        const ssize_t got = getrandom(bytes_ + filled, sizeof bytes_ - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("getrandom");
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    // Only the high four bits are replaced: 0xAB becomes 0x4B.
    bytes_[6] = static_cast<unsigned char>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<unsigned char>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string UUID::uuidString() const {
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Two digits per byte and these four hyphens make the 36 characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        foundation::appendHexByte(text, bytes_[i], foundation::HexLetters::upper);
    }
    return text;
}
