#pragma once
// The text rules' own searches, built on the platform's text operations (containment,
// replacement, canonical decomposition, character boundaries): the removal of many addresses in
// one pass over the text, and containment in a text that grows at its end. They give exactly what
// those operations give called one by one; they only do it faster on a share's texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
