#pragma once
// The manifest reader of jotflare-share driven by arbitrary bytes, shared by the libFuzzer target
// and the corpus replay of the tests.

#include <cstddef>
#include <cstdint>

// Reads the bytes as manifest text with cli::readManifest. The reader must either refuse it with a
// cli::UsageError, whose reason is one line of UTF-8 that names a place and shows no text of the
// manifest, and "not JSON" exactly when the text is not JSON; or give extension items whose every
// text is UTF-8 and whose every path exists. Any other exception, or a broken statement, prints
// what broke and aborts.
void runManifestOnBytes(const std::uint8_t* data, std::size_t size);
