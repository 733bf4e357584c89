#pragma once
// Text operations on UTF-8 strings.

#include "Foundation/Data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class URL;
struct NSError;

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUTF8(std::string_view text);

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

// Every occurrence of each of `targets` taken out in turn: what calling replacingOccurrences(of:
// target, with: "") for each target in order gives, each call on what the previous ones left.
// Nothing when no target occurred at its turn (the text is then to stay as it is). Targets of
// printable ASCII without spaces, as every URL text is, are found with one pass over the text;
// any other target makes it take the calls one by one.
std::optional<std::string> removingOccurrences(std::string_view text,
                                               const std::vector<std::string_view>& targets);

// containsString for a text that grows at its end, as a share's text does while its pieces are
// added: it keeps the text's decomposed form and a filter of its 8-byte windows, extends both with
// what was appended since the last question, and so settles most pieces without a search of the
// whole text. It gives the same answers as containsString. It follows the text through its size
// and bytes from a few places of it, so a text changed in any other way than at its end must be
// announced with `reset`.
class GrowingTextIndex {
  public:
    bool contains(std::string_view text, std::string_view piece);

    // Forgets the text; the next question indexes it again from its start.
    void reset();

  private:
    // A place in the decomposed text that corresponds to a match boundary of the text. A run is a
    // stretch of ASCII characters that are characters by themselves, copied unchanged: every
    // offset inside it is a boundary too. Anything else is one character, decomposed.
    struct Mark {
        std::size_t decomposed;
        std::size_t text;
        bool run;
    };

    bool follows(std::string_view text) const;
    void catchUp(std::string_view text);
    void decomposeFrom(std::string_view text, std::size_t from);
    std::optional<std::size_t> textOffsetOf(std::size_t decomposedOffset) const;
    std::string_view decomposed(std::string_view text) const;
    bool mayHold(std::string_view needle) const;
    void buildFilter(std::string_view decomposed);
    void extendFilter(std::string_view decomposed);

    // How much of the text is indexed, with bytes from evenly spaced places of it (its first and
    // last ones among them) to recognise it by.
    static std::string fingerprintOf(std::string_view text, std::size_t covered);
    std::size_t covered_ = 0;
    std::string fingerprint_;
    // While the text is ASCII its decomposed form is the text itself, and nothing is kept.
    bool ascii_ = true;
    std::string decomposed_;
    std::vector<Mark> marks_;
    // Bits of hashed 8-byte windows of the decomposed form, made only once searches have read more
    // than the text holds; `filtered_` is how much of the decomposed form they cover.
    std::vector<std::uint64_t> filter_;
    unsigned filterBits_ = 0;
    std::size_t filtered_ = 0;
    std::size_t searched_ = 0;
};
