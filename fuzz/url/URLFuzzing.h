#pragma once
// URL(string:) and the operations of a parsed URL driven by arbitrary bytes, shared by the
// libFuzzer target and the corpus replay of the tests.

#include <cstddef>
#include <cstdint>

// Parses the bytes before the first 0x00 (all of them when there is none) with URLWithString and
// checks what URL.h states of the result: what it refuses, the text kept unchanged, the scheme,
// host, path and last component as written in the text, the round trip of absoluteString, and
// appendingPathComponent with the bytes after the 0x00 as the component (a few fixed ones when
// there is none). The component is also made into a file URL, which must give its path back.
// A broken statement prints what broke and aborts.
void runURLOnBytes(const std::uint8_t* data, std::size_t size);
