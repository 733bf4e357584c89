#pragma once
// Text operations on UTF-8 strings.

#include "Foundation/Data.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class URL;
struct NSError;

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUTF8(std::string_view text);

namespace utf8 {

// What a lead byte of a multi-byte character says: the character's length (0 for a byte that
// leads none, ASCII too) and the range that its second byte must lie in.
struct Lead {
    unsigned char length;
    unsigned char low;
    unsigned char high;
};

constexpr std::array<Lead, 256> kLeads = [] {
    std::array<Lead, 256> leads{};
    for (int c = 0xC2; c <= 0xF4; ++c) {
        Lead& lead = leads[static_cast<std::size_t>(c)];
        lead = {static_cast<unsigned char>(c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4), 0x80, 0xBF};
    }
    leads[0xE0].low = 0xA0;
    leads[0xED].high = 0x9F;
    leads[0xF0].low = 0x90;
    leads[0xF4].high = 0x8F;
    return leads;
}();

}  // namespace utf8

// The length of the well-formed UTF-8 character of more than one byte that starts at `at` and ends
// by `end`, or 0 where none does: a byte that starts none (ASCII too), or a sequence that is
// ill-formed or cut short by `end`. For the loops that take ASCII apart and must be quick.
inline std::size_t multiByteCharacterLength(const char* at, const char* end) {
    const auto byte = [at](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    const utf8::Lead lead = utf8::kLeads[byte(0)];
    if (lead.length == 0 || static_cast<std::size_t>(end - at) < lead.length ||
        byte(1) < lead.low || byte(1) > lead.high) {
        return 0;
    }
    for (std::size_t i = 2; i < lead.length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return lead.length;
}

// String(data:encoding: .utf8): the bytes as text, or nothing when they are not valid UTF-8. A
// byte-order mark is kept as the character it encodes.
std::optional<std::string> stringWithData(const Data& data);

// String(contentsOf:encoding: .utf8): the whole file at a file URL as text. Nothing, and `error`
// filled when given, when the URL is not a file URL, the file cannot be read or cannot be held in
// memory (ENOMEM), or its bytes are not valid UTF-8. Reads on the caller's thread.
std::optional<std::string> stringWithContentsOfURL(const URL& url, NSError* error = nullptr);

// True when `a` and `b` are equal once A-Z are folded to a-z; no other character is folded. For
// URL schemes and host names, which compare that way.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// The text operations below follow the platform's string semantics on UTF-8: comparisons are
// case-sensitive and treat canonically equivalent sequences (a precomposed letter and the letter
// followed by its combining mark) as equal, and a match never starts or ends inside a character
// (an extended grapheme cluster). Texts are expected to be valid UTF-8. They run on the caller's
// thread and never fail. When every text involved is ASCII they are plain byte operations.

// The sets of code points that trimming removes.
enum class CharacterSet {
    // U+0009 and the space separators of general category Zs.
    whitespaces,
    // `whitespaces` and the line breaks U+000A to U+000D, U+0085, U+2028 and U+2029.
    whitespacesAndNewlines,
};

// trimmingCharacters(in:): `text` without the members of `set` at either end, code point by code
// point; nothing inside the text is touched.
std::string trimmingCharacters(std::string_view text, CharacterSet set);

// The part of `text` that trimmingCharacters keeps, without a copy.
std::string_view trimmedView(std::string_view text, CharacterSet set);

// Character.isWhitespace: true when `character`, one extended grapheme cluster, starts with a
// code point that has the White_Space property ("\r\n" and " " + U+0301 are whitespace).
bool isWhitespace(std::string_view character);

// True when some character of `text` is whitespace in the sense of `isWhitespace`.
bool containsWhitespaceCharacter(std::string_view text);

// contains: true when `piece` occurs in `text`; an empty piece never occurs.
bool containsString(std::string_view text, std::string_view piece);

// ==: true when `a` and `b` are canonically equivalent.
bool isEqualToString(std::string_view a, std::string_view b);

// hashValue: a hash that agrees with `isEqualToString` (canonically equivalent texts hash alike),
// for hashed containers whose keys compare that way.
std::size_t hashValueOfString(std::string_view text);

// replacingOccurrences(of:with:): every non-overlapping occurrence of `target`, searched from the
// start, replaced by `replacement`. An empty target replaces nothing.
std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement);

// components(separatedBy: "\n"): the parts between line feeds, also the one inside "\r\n"; n
// line feeds give n + 1 parts, empty parts included.
std::vector<std::string> componentsSeparatedByNewline(std::string_view text);

// joined(separator:): the parts with `separator` between neighbours.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// lowercased(): the full Unicode lower-case mapping of the root locale.
std::string lowercased(std::string_view text);

// canBeConverted(to: .ascii): true when every byte of `text` is ASCII.
bool canBeConvertedToASCII(std::string_view text);

// decomposedStringWithCanonicalMapping: the canonical decomposition (NFD) of `text`.
std::string decomposedStringWithCanonicalMapping(std::string_view text);

// rangeOfComposedCharacterSequence(at:), asked of one text many times: where the characters
// (extended grapheme clusters) of `text` begin and end. What it learns of the text it keeps between
// questions, so the text must outlive it unchanged. Nothing is prepared before the first question
// that needs it: a text that is only asked about between ASCII bytes costs nothing.
class ComposedCharacterSequences {
  public:
    explicit ComposedCharacterSequences(std::string_view text);
    ~ComposedCharacterSequences();
    ComposedCharacterSequences(const ComposedCharacterSequences&) = delete;
    ComposedCharacterSequences& operator=(const ComposedCharacterSequences&) = delete;

    // True when a character starts or ends at `offset` (the text's ends are both).
    bool isBoundary(std::size_t offset);

    // The end of the character that starts at `offset`.
    std::size_t endOfCharacter(std::size_t offset);

  private:
    struct Breaks;
    Breaks* breaks();

    std::string_view text_;
    bool made_ = false;
    std::unique_ptr<Breaks> breaks_;
};
