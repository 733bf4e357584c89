#pragma once
// One run of the link and text rules driven by arbitrary bytes, shared by the libFuzzer target and
// the corpus replay of the tests.

#include <cstddef>
#include <cstdint>

// Decodes `data` into calls of webURL, addLink, addText and removeLinksFromText on one record, and
// checks the record's invariants after each call, and the text operations against a slow reference
// on the way. A broken invariant prints what broke and aborts.
void runRulesOnBytes(const std::uint8_t* data, std::size_t size);
