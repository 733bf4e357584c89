#pragma once
// One differential run of the text folding driven by arbitrary bytes, shared by the libFuzzer
// target and the corpus replay of the tests.

#include <cstddef>
#include <cstdint>

// Decodes `data` into shares (texts, links, removal, texts set as a whole) and runs each through
// the record's rules and through their first, direct form: every piece searched for in the whole
// text, every address searched for and replaced in the whole text in turn. Also grows a free text
// at any join (a combining mark or a jamo right after the last character) and asks the growing
// index and containsString the same questions, and removes addresses from it both ways. The
// first difference prints both results and aborts.
void runFoldingOnBytes(const std::uint8_t* data, std::size_t size);
