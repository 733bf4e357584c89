#pragma once
// Reading from a file descriptor, as both front ends read their input.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace cli {

// One read(2) of up to `size` bytes into `into`, made again when a signal interrupts it before it
// has read anything: the count read, 0 at the end of the input, or -1 with errno set.
inline ssize_t readSome(int descriptor, char* into, std::size_t size) {
    ssize_t count = 0;
    do {
        count = ::read(descriptor, into, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

}  // namespace cli
