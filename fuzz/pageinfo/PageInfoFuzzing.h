#pragma once
// The page-information loader driven by arbitrary bytes, shared by the libFuzzer target and the
// corpus replay of the tests.

#include <cstddef>
#include <cstdint>

// Decodes the bytes into what a provider delivers for "com.apple.property-list" (mostly a
// property-list dictionary of any shape, else another kind of item, an error or no call at all),
// runs ShareItems::loadPageInfo on that provider to its end on the main executor, and checks the
// outcome against the page script's results in the item: one load asked, "url" parsed unchanged,
// "title" as it is, "selection" trimmed and never empty, and nothing without a results
// dictionary. A broken statement prints what broke and aborts.
void runPageInfoOnBytes(const std::uint8_t* data, std::size_t size);
