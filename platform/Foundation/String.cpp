#include "Foundation/String.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace {

// ICU indexes texts with 32-bit integers. Longer texts (far beyond anything a share holds) are
// compared byte for byte.
constexpr std::size_t kLargestUnicodeText = std::numeric_limits<std::int32_t>::max();

bool isASCIIByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

bool isASCII(std::string_view text) {
    const char* bytes = text.data();
    std::size_t at = 0;
    // Eight bytes at a time, with an early way out every 64 bytes for long non-ASCII texts.
    while (text.size() - at >= 64) {
        std::uint64_t any = 0;
        for (int word = 0; word < 8; ++word, at += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + at, 8);
            any |= w;
        }
        if (any & 0x8080808080808080u) {
            return false;
        }
    }
    for (; at < text.size(); ++at) {
        if (!isASCIIByte(bytes[at])) {
            return false;
        }
    }
    return true;
}

icu::StringPiece pieceOf(std::string_view text) {
    return icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()));
}

// The code point that starts at `at`, and its length in bytes; a negative code point for an
// ill-formed sequence (of length 1).
struct Decoded {
    UChar32 c;
    std::size_t size;
};

Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - at));
    std::int32_t offset = 0;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    return {c, static_cast<std::size_t>(offset)};
}

// The code point that ends at `end`, and its length in bytes.
Decoded decodeBefore(std::string_view text, std::size_t end) {
    const std::size_t window = std::min<std::size_t>(4, end);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + end - window);
    auto offset = static_cast<std::int32_t>(window);
    UChar32 c;
    U8_PREV(bytes, 0, offset, c);
    return {c, window - static_cast<std::size_t>(offset)};
}

bool isInWhitespaces(UChar32 c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isInWhitespacesAndNewlines(UChar32 c) {
    return isInWhitespaces(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

const icu::Normalizer2* nfcNormalizer() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? normalizer : nullptr;
    }();
    return instance;
}

const icu::Normalizer2* nfdNormalizer() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? normalizer : nullptr;
    }();
    return instance;
}

// Appends `text` in the normalisation form of `normalizer` to `out`; unchanged when ICU cannot.
void appendNormalized(const icu::Normalizer2* normalizer, std::string_view text, std::string& out) {
    if (normalizer != nullptr) {
        const std::size_t before = out.size();
        icu::StringByteSink<std::string> sink(&out);
        UErrorCode status = U_ZERO_ERROR;
        normalizer->normalizeUTF8(0, pieceOf(text), sink, nullptr, status);
        if (U_SUCCESS(status)) {
            return;
        }
        out.resize(before);
    }
    out.append(text);
}

std::string normalized(const icu::Normalizer2* normalizer, std::string_view text) {
    std::string out;
    appendNormalized(normalizer, text, out);
    return out;
}

bool isNFC(std::string_view text) {
    const icu::Normalizer2* normalizer = nfcNormalizer();
    if (normalizer == nullptr) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool result = normalizer->isNormalizedUTF8(pieceOf(text), status);
    return U_SUCCESS(status) && result;
}

// The only code points outside ASCII whose canonical decomposition is ASCII, with their UTF-8 and
// the ASCII character that they stand for. Every other non-ASCII sequence decomposes to something
// that is not all ASCII, so it can never be part of a match of an ASCII piece.
struct ASCIIEquivalent {
    char ascii;
    std::string_view utf8;
};
constexpr ASCIIEquivalent kASCIIEquivalents[] = {
    {';', "\xCD\xBE"},      // U+037E GREEK QUESTION MARK
    {'`', "\xE1\xBF\xAF"},  // U+1FEF GREEK VARIA
    {'K', "\xE2\x84\xAA"},  // U+212A KELVIN SIGN
};

bool containsBytes(std::string_view text, std::string_view piece) {
    return memmem(text.data(), text.size(), piece.data(), piece.size()) != nullptr;
}

// True when `text` may hold an occurrence of the ASCII `piece` written with other code points.
bool mayHoldEquivalentOfASCII(std::string_view text, std::string_view piece) {
    for (const auto& equivalent : kASCIIEquivalents) {
        if (piece.find(equivalent.ascii) != std::string_view::npos &&
            containsBytes(text, equivalent.utf8)) {
            return true;
        }
    }
    return false;
}

// The character boundaries of one text, asked for one offset at a time through ICU's character
// break iterator, which is only made when a question needs it.
class CharacterBoundaries {
  public:
    explicit CharacterBoundaries(std::string_view text) : text_(text) {}

    // True when a character (an extended grapheme cluster) starts or ends at `offset`.
    bool isBoundary(std::size_t offset) {
        if (offset == 0 || offset >= text_.size()) {
            return true;
        }
        BreakIterator* iterator = this->iterator();
        if (iterator == nullptr) {
            return !U8_IS_TRAIL(static_cast<std::uint8_t>(text_[offset]));
        }
        return iterator->isBoundary(static_cast<std::int32_t>(offset));
    }

    // The first boundary after `offset`, itself a boundary.
    std::size_t following(std::size_t offset) {
        BreakIterator* iterator = this->iterator();
        if (iterator == nullptr) {
            return offset + decodeAt(text_, offset).size;
        }
        const std::int32_t next = iterator->following(static_cast<std::int32_t>(offset));
        return next == BreakIterator::DONE ? text_.size() : static_cast<std::size_t>(next);
    }

    // Where a match may start or end: a character boundary, and also the point between CR and LF.
    // That "\r\n" is one character matters for the whitespace test, but a search finds a "\n" in
    // it, so that plain byte search of ASCII texts and splitting at line feeds agree with it.
    bool isMatchBoundary(std::size_t offset) {
        if (offset == 0 || offset >= text_.size()) {
            return true;
        }
        // Between two ASCII characters there is always a boundary, except inside "\r\n".
        if (isASCIIByte(text_[offset - 1]) && isASCIIByte(text_[offset])) {
            return true;
        }
        return isBoundary(offset);
    }

  private:
    using BreakIterator = icu::BreakIterator;

    BreakIterator* iterator() {
        if (!made_) {
            made_ = true;
            UErrorCode status = U_ZERO_ERROR;
            utext_.adoptInstead(utext_openUTF8(nullptr, text_.data(),
                                               static_cast<std::int64_t>(text_.size()), &status));
            iterator_.reset(BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_SUCCESS(status) && iterator_ != nullptr) {
                iterator_->setText(utext_.getAlias(), status);
            }
            if (U_FAILURE(status)) {
                iterator_.reset();
            }
        }
        return iterator_.get();
    }

    std::string_view text_;
    bool made_ = false;
    icu::LocalUTextPointer utext_;
    std::unique_ptr<BreakIterator> iterator_;
};

struct Range {
    std::size_t start;
    std::size_t end;
};

// The text offset of a match boundary at `decomposedOffset` of a decomposed text `decomposedSize`
// long whose marks are `marks` (in order; each a place where a character, or a run of ASCII
// characters that stand alone, begins), or nothing when that offset falls inside a character.
template <class Mark>
std::optional<std::size_t> textOffsetAt(const std::vector<Mark>& marks, std::size_t decomposedSize,
                                        std::size_t decomposedOffset) {
    const auto after = std::upper_bound(
        marks.begin(), marks.end(), decomposedOffset,
        [](std::size_t offset, const Mark& mark) { return offset < mark.decomposed; });
    if (after == marks.begin()) {
        return std::nullopt;
    }
    const Mark& mark = *(after - 1);
    if (mark.decomposed == decomposedOffset) {
        return mark.text;
    }
    const std::size_t runEnd = after != marks.end() ? after->decomposed : decomposedSize;
    if (mark.run && decomposedOffset < runEnd) {
        return mark.text + (decomposedOffset - mark.decomposed);
    }
    return std::nullopt;
}

// The occurrences of one piece in one text, in order and without overlap: ranges that start and
// end at match boundaries and are canonically equivalent to the piece.
//
// Three ways, chosen once per search:
// - bytes: the piece's bytes, or those of its NFC form, found by byte search, then their ends
//   checked. It serves an ASCII piece in any text that holds none of the three ASCII equivalents
//   it would need, and any piece in a text that is NFC, whose matches are then byte-equal to the
//   piece's NFC form.
// - decomposed: the NFD forms of text and piece, with a map back to the text's offsets.
// - none: nothing can match.
class Occurrences {
  public:
    Occurrences(std::string_view text, std::string_view piece) : text_(text), boundaries_(text) {
        if (piece.empty() || text.empty()) {
            return;
        }
        if (text.size() > kLargestUnicodeText || piece.size() > kLargestUnicodeText) {
            needle_ = piece;
            way_ = Way::bytes;
            plain_ = true;
            return;
        }
        if (isASCII(piece)) {
            if (text.size() < piece.size()) {
                return;  // each character of a match is at least one byte
            }
            if (!mayHoldEquivalentOfASCII(text, piece)) {
                needle_ = piece;
                way_ = Way::bytes;
                return;
            }
        } else if (isNFC(text)) {
            composed_ = normalized(nfcNormalizer(), piece);
            needle_ = composed_;
            way_ = Way::bytes;
            return;
        }
        decompose(piece);
        way_ = Way::decomposed;
    }

    // The next occurrence after the previous one, or nothing when there are no more.
    std::optional<Range> next() {
        switch (way_) {
            case Way::none:
                return std::nullopt;
            case Way::bytes:
                return nextInBytes();
            case Way::decomposed:
                return nextInDecomposition();
        }
        return std::nullopt;
    }

  private:
    enum class Way { none, bytes, decomposed };

    std::optional<Range> nextInBytes() {
        while (cursor_ < text_.size() && text_.size() - cursor_ >= needle_.size()) {
            const void* hit = memmem(text_.data() + cursor_, text_.size() - cursor_, needle_.data(),
                                     needle_.size());
            if (hit == nullptr) {
                break;
            }
            const auto start =
                static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
            const std::size_t end = start + needle_.size();
            if (plain_ ||
                (boundaries_.isMatchBoundary(start) && boundaries_.isMatchBoundary(end))) {
                cursor_ = end;
                return Range{start, end};
            }
            cursor_ = start + 1;
        }
        cursor_ = text_.size();
        return std::nullopt;
    }

    std::optional<Range> nextInDecomposition() {
        while (decomposed_.size() - cursor_ >= needle_.size()) {
            const void* hit = memmem(decomposed_.data() + cursor_, decomposed_.size() - cursor_,
                                     needle_.data(), needle_.size());
            if (hit == nullptr) {
                break;
            }
            const auto at =
                static_cast<std::size_t>(static_cast<const char*>(hit) - decomposed_.data());
            const auto start = textOffsetOf(at);
            const auto end = textOffsetOf(at + needle_.size());
            if (start && end) {
                cursor_ = at + needle_.size();
                return Range{*start, *end};
            }
            cursor_ = at + 1;
        }
        cursor_ = decomposed_.size();
        return std::nullopt;
    }

    // A place in the decomposed text that corresponds to a match boundary of the text. A run is a
    // stretch of ASCII characters that are characters by themselves, copied unchanged: every
    // offset inside it is a boundary too. Anything else is one character, decomposed.
    struct Mark {
        std::size_t decomposed;
        std::size_t text;
        bool run;
    };

    void decompose(std::string_view piece) {
        appendNormalized(nfdNormalizer(), piece, composed_);
        needle_ = composed_;

        const icu::Normalizer2* normalizer = nfdNormalizer();
        decomposed_.reserve(text_.size() + text_.size() / 4);
        // An ASCII byte followed by another (or by nothing) is a character by itself.
        const auto standsAlone = [&](std::size_t i) {
            return isASCIIByte(text_[i]) && (i + 1 == text_.size() || isASCIIByte(text_[i + 1]));
        };
        std::size_t at = 0;
        while (at < text_.size()) {
            if (standsAlone(at)) {
                const std::size_t start = at;
                while (at < text_.size() && standsAlone(at)) {
                    ++at;
                }
                marks_.push_back({decomposed_.size(), start, true});
                decomposed_.append(text_.substr(start, at - start));
                continue;
            }
            const std::size_t end = boundaries_.following(at);
            marks_.push_back({decomposed_.size(), at, false});
            appendNormalized(normalizer, text_.substr(at, end - at), decomposed_);
            at = end;
        }
        marks_.push_back({decomposed_.size(), text_.size(), false});
    }

    // The text offset of a match boundary at `decomposedOffset`, or nothing when that offset
    // falls inside a character.
    std::optional<std::size_t> textOffsetOf(std::size_t decomposedOffset) const {
        return textOffsetAt(marks_, decomposed_.size(), decomposedOffset);
    }

    std::string_view text_;
    CharacterBoundaries boundaries_;
    Way way_ = Way::none;
    bool plain_ = false;
    std::string composed_;
    std::string_view needle_;
    std::size_t cursor_ = 0;
    std::string decomposed_;
    std::vector<Mark> marks_;
};

}  // namespace

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t offset = 0;
    while (offset < length) {
        // ASCII eight bytes at a time: most texts are mostly ASCII.
        std::uint64_t word;
        if (length - offset >= sizeof word && (std::memcpy(&word, bytes + offset, sizeof word),
                                               (word & 0x8080808080808080ULL) == 0)) {
            offset += sizeof word;
            continue;
        }
        if (bytes[offset] < 0x80) {
            ++offset;
            continue;
        }
        // ICU indexes with 32 bits: each character is read through a window of its own, which
        // holds the longest sequence, so that a text of any length is checked.
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(length - offset, 4));
        std::int32_t read = 0;
        UChar32 c;
        U8_NEXT(bytes + offset, read, window, c);
        if (c < 0) {
            return false;
        }
        offset += static_cast<std::size_t>(read);
    }
    return true;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedView(std::string_view text, CharacterSet set) {
    const auto isMember =
        set == CharacterSet::whitespaces ? isInWhitespaces : isInWhitespacesAndNewlines;
    std::size_t start = 0;
    while (start < text.size()) {
        const Decoded d = decodeAt(text, start);
        if (d.c < 0 || !isMember(d.c)) {
            break;
        }
        start += d.size;
    }
    std::size_t end = text.size();
    while (end > start) {
        const Decoded d = decodeBefore(text, end);
        if (d.c < 0 || !isMember(d.c)) {
            break;
        }
        end -= d.size;
    }
    return text.substr(start, end - start);
}

std::string trimmingCharacters(std::string_view text, CharacterSet set) {
    return std::string(trimmedView(text, set));
}

bool isWhitespace(std::string_view character) {
    if (character.empty()) {
        return false;
    }
    const Decoded first = decodeAt(character, 0);
    return first.c >= 0 && u_isUWhiteSpace(first.c);
}

bool containsWhitespaceCharacter(std::string_view text) {
    CharacterBoundaries boundaries(text.size() <= kLargestUnicodeText ? text : std::string_view());
    std::size_t at = 0;
    while (at < text.size()) {
        const char byte = text[at];
        std::size_t size = 1;
        bool white;
        if (isASCIIByte(byte)) {
            white = byte == ' ' || (byte >= '\t' && byte <= '\r');
        } else {
            const Decoded d = decodeAt(text, at);
            size = d.size;
            white = d.c >= 0 && u_isUWhiteSpace(d.c);
        }
        // A white space code point makes a whitespace character only where it begins one: it can
        // follow a prepended mark inside a character. After an ASCII byte it always begins one.
        if (white && (at == 0 || isASCIIByte(text[at - 1]) || boundaries.isBoundary(at))) {
            return true;
        }
        at += size;
    }
    return false;
}

bool containsString(std::string_view text, std::string_view piece) {
    return Occurrences(text, piece).next().has_value();
}

bool isEqualToString(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Texts that differ first where both hold an ASCII character, or where one of them ends, are
    // not equivalent: an ASCII character is a starter that decomposes to itself, so nothing that
    // follows it reorders with what comes before, and decomposition never drops a code point. This
    // settles most unequal pairs at their first difference, without a pass over either text.
    const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (inA == a.end() || inB == b.end() || (isASCIIByte(*inA) && isASCIIByte(*inB))) {
        return false;
    }
    const std::string_view shorter = a.size() <= b.size() ? a : b;
    const std::string_view longer = a.size() <= b.size() ? b : a;
    if (isASCII(shorter)) {
        // A text equivalent to an ASCII one is ASCII but for single code points of at most three
        // bytes that each stand for one ASCII character.
        if (longer.size() > 3 * shorter.size() || isASCII(longer)) {
            return false;
        }
    }
    if (a.size() > kLargestUnicodeText || b.size() > kLargestUnicodeText) {
        return false;
    }
    if (isNFC(a) && isNFC(b)) {
        return false;  // equivalent NFC texts are the same bytes
    }
    return normalized(nfdNormalizer(), a) == normalized(nfdNormalizer(), b);
}

std::size_t hashValueOfString(std::string_view text) {
    // Equivalent texts have one NFC form; a text that is ASCII or NFC already is its own.
    const std::hash<std::string_view> hash;
    if (isASCII(text) || text.size() > kLargestUnicodeText || isNFC(text)) {
        return hash(text);
    }
    return hash(normalized(nfcNormalizer(), text));
}

std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement) {
    Occurrences occurrences(text, target);
    std::string result;
    std::size_t kept = 0;
    while (const auto range = occurrences.next()) {
        if (result.capacity() < text.size()) {
            result.reserve(text.size());
        }
        result.append(text.substr(kept, range->start - kept));
        result.append(replacement);
        kept = range->end;
    }
    result.append(text.substr(kept));
    return result;
}

std::vector<std::string> componentsSeparatedByNewline(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::size_t size = 0;
    for (const auto& part : parts) {
        size += part.size() + separator.size();
    }
    std::string result;
    result.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result.append(separator);
        }
        result.append(parts[i]);
    }
    return result;
}

std::string lowercased(std::string_view text) {
    if (isASCII(text) || text.size() > kLargestUnicodeText) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no language's special mappings.
    icu::CaseMap::utf8ToLower("", 0, pieceOf(text), sink, nullptr, status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    return result;
}

namespace {

// Bytes that no URL text holds: ASCII white space, controls and DEL. Every occurrence of such a
// target lies between two of them (or the ends of the text).
bool endsRun(unsigned char byte) {
    return byte <= 0x20 || byte == 0x7F;
}

bool isRunTarget(std::string_view target) {
    return !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
        return endsRun(static_cast<unsigned char>(c)) || !isASCIIByte(c);
    });
}

// The first bytes of the UTF-8 of the three ASCII equivalents.
bool mayStartEquivalent(unsigned char byte) {
    return byte == 0xCD || byte == 0xE1 || byte == 0xE2;
}

// The ASCII character that the non-ASCII code point at `at` stands for, and its length; nothing
// when it stands for none.
std::optional<std::pair<char, std::size_t>> asciiEquivalentAt(std::string_view text,
                                                              std::size_t at) {
    for (const auto& equivalent : kASCIIEquivalents) {
        if (text.substr(at, equivalent.utf8.size()) == equivalent.utf8) {
            return std::make_pair(equivalent.ascii, equivalent.utf8.size());
        }
    }
    return std::nullopt;
}

// One automaton over all targets (Aho-Corasick, as a full transition table over the bytes that
// the targets use). It reads a text with the three ASCII equivalents read as the ASCII they stand
// for, which makes every occurrence of a target a byte match, and reports which targets occur
// (ignoring character boundaries, so it may report more than a search would find).
class TargetAutomaton {
  public:
    explicit TargetAutomaton(const std::vector<std::string_view>& targets) {
        classOf_.fill(0);
        for (const auto& target : targets) {
            for (const char c : target) {
                auto& cls = classOf_[static_cast<unsigned char>(c)];
                if (cls == 0) {
                    cls = ++classes_;
                }
            }
        }
        width_ = classes_ + 1;
        addState();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            std::int32_t state = 0;
            for (const char c : targets[i]) {
                const std::size_t cls = classOf_[static_cast<unsigned char>(c)];
                if (next_[state * width_ + cls] == 0) {
                    const std::int32_t made = addState();
                    depth_[made] = depth_[state] + 1;
                    next_[state * width_ + cls] = made;
                }
                state = next_[state * width_ + cls];
            }
            ends_[state].push_back(i);
        }
        // The start that every target shares, up to the first character that another code point
        // stands for: each occurrence starts with these very bytes.
        prefix_ = targets.front();
        for (const auto& target : targets) {
            std::size_t same = 0;
            while (same < prefix_.size() && same < target.size() && prefix_[same] == target[same]) {
                ++same;
            }
            prefix_ = prefix_.substr(0, same);
        }
        for (const auto& equivalent : kASCIIEquivalents) {
            prefix_ = prefix_.substr(0, std::min(prefix_.size(), prefix_.find(equivalent.ascii)));
        }
        // Breadth first: each state's failure is the longest proper suffix that is a state, and
        // its missing transitions are those of its failure.
        std::vector<std::int32_t> queue;
        std::vector<std::int32_t> failure(states_, 0);
        for (std::size_t cls = 1; cls < width_; ++cls) {
            if (const std::int32_t child = next_[cls]) {
                queue.push_back(child);
            }
        }
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t state = queue[head];
            const std::int32_t fail = failure[state];
            output_[state] = ends_[state].empty() ? output_[fail] : state;
            outputLink_[state] = output_[fail];
            for (std::size_t cls = 1; cls < width_; ++cls) {
                std::int32_t& child = next_[state * width_ + cls];
                if (child != 0) {
                    failure[child] = next_[fail * width_ + cls];
                    queue.push_back(child);
                } else {
                    child = next_[fail * width_ + cls];
                }
            }
        }
    }

    // Calls `found(start, end)` for each run of the text (between bytes that end runs) in which
    // some target occurs.
    template <class Found>
    void runsWithTargets(std::string_view text, Found found) const {
        if (prefix_.empty()) {
            scanEveryByte(text, found);
            return;
        }
        // Only where the shared start stands can a target begin: a byte search finds those
        // places, and a walk down the targets' tree from each tells whether one begins there.
        std::size_t at = 0;
        while (text.size() - at >= prefix_.size()) {
            const void* hit =
                memmem(text.data() + at, text.size() - at, prefix_.data(), prefix_.size());
            if (hit == nullptr) {
                return;
            }
            const auto start =
                static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            if (!startsTarget(text, start)) {
                at = start + 1;
                continue;
            }
            std::size_t runStart = start;
            while (runStart > 0 && !endsRun(static_cast<unsigned char>(text[runStart - 1]))) {
                --runStart;
            }
            std::size_t runEnd = start;
            while (runEnd < text.size() && !endsRun(static_cast<unsigned char>(text[runEnd]))) {
                ++runEnd;
            }
            found(runStart, runEnd);
            at = runEnd;
        }
    }

    // The indexes of the targets that occur in `text` (one run), in ascending order.
    std::vector<std::size_t> targetsIn(std::string_view text) const {
        std::vector<std::size_t> indexes;
        std::int32_t state = 0;
        std::size_t at = 0;
        while (at < text.size()) {
            const auto [cls, size] = classAt(text, at);
            state = cls == 0 ? 0 : next_[state * width_ + cls];
            for (std::int32_t out = output_[state]; out >= 0; out = outputLink_[out]) {
                indexes.insert(indexes.end(), ends_[out].begin(), ends_[out].end());
            }
            at += size;
        }
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        return indexes;
    }

  private:
    // The class of the character at `at` (0: none that a target holds), and its length.
    std::pair<std::size_t, std::size_t> classAt(std::string_view text, std::size_t at) const {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (isASCIIByte(static_cast<char>(byte))) {
            return {endsRun(byte) ? 0 : classOf_[byte], 1};
        }
        const auto equivalent =
            mayStartEquivalent(byte) ? asciiEquivalentAt(text, at) : std::nullopt;
        if (!equivalent) {
            return {0, 1};
        }
        return {classOf_[static_cast<unsigned char>(equivalent->first)], equivalent->second};
    }

    // True when some target starts at `start`: a walk down the tree of the targets alone, with
    // no failure transitions.
    bool startsTarget(std::string_view text, std::size_t start) const {
        std::int32_t state = 0;
        for (std::size_t at = start; at < text.size();) {
            const auto [cls, size] = classAt(text, at);
            if (cls == 0) {
                return false;
            }
            const std::int32_t next = next_[state * width_ + cls];
            if (depth_[next] != depth_[state] + 1) {
                return false;
            }
            state = next;
            if (!ends_[state].empty()) {
                return true;
            }
            at += size;
        }
        return false;
    }

    // The automaton over every byte of the text, for targets that share no start.
    template <class Found>
    void scanEveryByte(std::string_view text, Found found) const {
        std::int32_t state = 0;
        std::size_t start = 0;
        bool hit = false;
        std::size_t at = 0;
        while (at < text.size()) {
            if (endsRun(static_cast<unsigned char>(text[at]))) {
                if (hit) {
                    found(start, at);
                }
                hit = false;
                state = 0;
                start = ++at;
                continue;
            }
            const auto [cls, size] = classAt(text, at);
            state = cls == 0 ? 0 : next_[state * width_ + cls];
            hit = hit || output_[state] >= 0;
            at += size;
        }
        if (hit) {
            found(start, text.size());
        }
    }

    std::int32_t addState() {
        depth_.push_back(0);
        next_.resize(next_.size() + width_, 0);
        ends_.emplace_back();
        output_.push_back(-1);
        outputLink_.push_back(-1);
        return static_cast<std::int32_t>(states_++);
    }

    std::array<std::size_t, 256> classOf_;
    std::size_t classes_ = 0;
    std::size_t width_ = 1;
    std::size_t states_ = 0;
    std::string_view prefix_;
    std::vector<std::int32_t> next_;
    // How far each state is from the start along the tree of the targets.
    std::vector<std::int32_t> depth_;
    // The targets that end at each state, the nearest state (itself or along its failures) where
    // some target ends, and from a state where one ends the next such state along its failures.
    std::vector<std::vector<std::size_t>> ends_;
    std::vector<std::int32_t> output_;
    std::vector<std::int32_t> outputLink_;
};

// The calls one by one, as the removal is defined.
std::optional<std::string> removingOneByOne(std::string_view text,
                                            const std::vector<std::string_view>& targets) {
    std::string result(text);
    bool found = false;
    for (const auto target : targets) {
        if (containsString(result, target)) {
            result = replacingOccurrences(result, target, "");
            found = true;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

std::optional<std::string> removingOccurrences(std::string_view text,
                                               const std::vector<std::string_view>& targets) {
    if (targets.empty() || text.empty()) {
        return std::nullopt;
    }
    if (!std::all_of(targets.begin(), targets.end(), isRunTarget) ||
        text.size() > kLargestUnicodeText) {
        return removingOneByOne(text, targets);
    }
    const TargetAutomaton automaton(targets);
    // An occurrence never spans a byte that ends a run, and removing one only joins what stood
    // inside its run, so each run that holds some target is taken through the calls on its own,
    // and every other run stays as it is. The runs that hold none are most of a long text.
    std::string result;
    std::size_t kept = 0;
    bool found = false;
    automaton.runsWithTargets(text, [&](std::size_t start, std::size_t end) {
        std::string run(text.substr(start, end - start));
        bool changed = false;
        std::vector<std::size_t> candidates = automaton.targetsIn(run);
        std::size_t next = 0;
        while (next < candidates.size()) {
            const std::size_t index = candidates[next++];
            if (!containsString(run, targets[index])) {
                continue;
            }
            run = replacingOccurrences(run, targets[index], "");
            changed = true;
            // Taking an address out can join the text around it into an occurrence of a later one.
            std::vector<std::size_t> now = automaton.targetsIn(run);
            candidates.clear();
            for (const std::size_t later : now) {
                if (later > index) {
                    candidates.push_back(later);
                }
            }
            next = 0;
        }
        if (changed) {
            if (!found) {
                result.reserve(text.size());
                found = true;
            }
            result.append(text.substr(kept, start - kept)).append(run);
            kept = end;
        }
    });
    if (!found) {
        return std::nullopt;
    }
    result.append(text.substr(kept));
    return result;
}

namespace {

// The filter: one bit per hashed 8-byte window, at least this many bits per window.
constexpr std::size_t kFilterBitsPerWindow = 8;
constexpr std::size_t kWindow = 8;
// Texts up to this size are searched without a filter.
constexpr std::size_t kSmallestFilteredText = 4096;
// The bytes by which the index recognises its text: this many at each of so many places.
constexpr std::size_t kFingerprint = 16;
constexpr std::size_t kFingerprintPlaces = 8;

std::uint64_t windowAt(const char* bytes) {
    std::uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return w * 0x9E3779B97F4A7C15u;
}

}  // namespace

void GrowingTextIndex::reset() {
    *this = GrowingTextIndex();
}

// Bytes taken at evenly spaced places of the covered text, its first and last ones included.
std::string GrowingTextIndex::fingerprintOf(std::string_view text, std::size_t covered) {
    std::string print;
    if (covered <= kFingerprint * kFingerprintPlaces) {
        return std::string(text.substr(0, covered));
    }
    for (std::size_t place = 0; place < kFingerprintPlaces; ++place) {
        const std::size_t at = (covered - kFingerprint) / (kFingerprintPlaces - 1) * place;
        print.append(text.substr(place + 1 == kFingerprintPlaces ? covered - kFingerprint : at,
                                 kFingerprint));
    }
    return print;
}

bool GrowingTextIndex::follows(std::string_view text) const {
    return text.size() >= covered_ && fingerprintOf(text, covered_) == fingerprint_;
}

std::string_view GrowingTextIndex::decomposed(std::string_view text) const {
    return ascii_ ? text.substr(0, covered_) : std::string_view(decomposed_);
}

void GrowingTextIndex::catchUp(std::string_view text) {
    if (!follows(text)) {
        reset();
    }
    if (text.size() == covered_) {
        return;
    }
    if (ascii_ && !isASCII(text.substr(covered_))) {
        // The first non-ASCII text: its decomposed form starts with the ASCII text so far, so the
        // filter stays as it is.
        ascii_ = false;
        decomposeFrom(text, 0);
    } else if (!ascii_) {
        // What was appended may extend the last character (a combining mark at the join changes
        // that character and the canonical order of its marks): redo it from its start.
        std::size_t from = marks_.back().text;
        if (marks_.back().run) {
            from = covered_ - 1;
            decomposed_.resize(marks_.back().decomposed + (from - marks_.back().text));
            if (from == marks_.back().text) {
                marks_.pop_back();
            }
        } else {
            decomposed_.resize(marks_.back().decomposed);
            marks_.pop_back();
        }
        filtered_ = std::min(filtered_, decomposed_.size());
        decomposeFrom(text, from);
    }
    covered_ = text.size();
    fingerprint_ = fingerprintOf(text, covered_);
    if (!filter_.empty()) {
        extendFilter(decomposed(text));
    }
}

void GrowingTextIndex::decomposeFrom(std::string_view text, std::size_t from) {
    const icu::Normalizer2* normalizer = nfdNormalizer();
    // From the start of a character on, the characters of the rest are those of the whole text.
    CharacterBoundaries boundaries(text.substr(from));
    // An ASCII byte followed by another (or by nothing) is a character by itself.
    const auto standsAlone = [&](std::size_t i) {
        return isASCIIByte(text[i]) && (i + 1 == text.size() || isASCIIByte(text[i + 1]));
    };
    std::size_t at = from;
    while (at < text.size()) {
        if (standsAlone(at)) {
            const std::size_t start = at;
            while (at < text.size() && standsAlone(at)) {
                ++at;
            }
            // A run right after a run goes on with it.
            if (marks_.empty() || !marks_.back().run ||
                marks_.back().text + (decomposed_.size() - marks_.back().decomposed) != start) {
                marks_.push_back({decomposed_.size(), start, true});
            }
            decomposed_.append(text.substr(start, at - start));
            continue;
        }
        const std::size_t end = boundaries.following(at - from) + from;
        marks_.push_back({decomposed_.size(), at, false});
        appendNormalized(normalizer, text.substr(at, end - at), decomposed_);
        at = end;
    }
}

std::optional<std::size_t> GrowingTextIndex::textOffsetOf(std::size_t decomposedOffset) const {
    if (decomposedOffset == decomposed_.size()) {
        return covered_;
    }
    return textOffsetAt(marks_, decomposed_.size(), decomposedOffset);
}

void GrowingTextIndex::buildFilter(std::string_view decomposed) {
    std::size_t bits = 1 << 12;
    filterBits_ = 12;
    while (bits < decomposed.size() * kFilterBitsPerWindow) {
        bits <<= 1;
        ++filterBits_;
    }
    filter_.assign(bits / 64, 0);
    filtered_ = 0;
    extendFilter(decomposed);
}

void GrowingTextIndex::extendFilter(std::string_view decomposed) {
    if (decomposed.size() * kFilterBitsPerWindow > filter_.size() * 64 * 2) {
        buildFilter(decomposed);  // fuller than half the bits per window: a larger one
        return;
    }
    // Every window that ends past what the filter covers.
    std::size_t at = filtered_ >= kWindow ? filtered_ - kWindow + 1 : 0;
    for (; at + kWindow <= decomposed.size(); ++at) {
        const std::uint64_t bit = windowAt(decomposed.data() + at) >> (64 - filterBits_);
        filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    filtered_ = decomposed.size();
}

bool GrowingTextIndex::mayHold(std::string_view needle) const {
    if (filter_.empty() || needle.size() < kWindow) {
        return true;
    }
    for (std::size_t at = 0; at + kWindow <= needle.size(); ++at) {
        const std::uint64_t bit = windowAt(needle.data() + at) >> (64 - filterBits_);
        if ((filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) {
            return false;
        }
    }
    return true;
}

bool GrowingTextIndex::contains(std::string_view text, std::string_view piece) {
    if (piece.empty() || text.empty()) {
        return false;
    }
    if (text.size() > kLargestUnicodeText || piece.size() > kLargestUnicodeText) {
        return containsString(text, piece);
    }
    catchUp(text);
    std::string normalizedPiece;
    std::string_view needle = piece;
    if (!isASCII(piece)) {
        normalizedPiece = normalized(nfdNormalizer(), piece);
        needle = normalizedPiece;
        if (ascii_ && !isASCII(needle)) {
            return false;
        }
    }
    if (!mayHold(needle)) {
        return false;
    }
    const std::string_view hay = decomposed(text);
    std::size_t cursor = 0;
    bool found = false;
    while (hay.size() - cursor >= needle.size()) {
        const void* hit =
            memmem(hay.data() + cursor, hay.size() - cursor, needle.data(), needle.size());
        if (hit == nullptr) {
            cursor = hay.size();
            break;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data());
        // In an ASCII text every offset is a match boundary.
        if (ascii_ || (textOffsetOf(at) && textOffsetOf(at + needle.size()))) {
            cursor = at + needle.size();
            found = true;
            break;
        }
        cursor = at + 1;
    }
    // Once searches have read more than the text holds, a filter pays for itself.
    searched_ += cursor;
    if (filter_.empty() && searched_ > hay.size() && hay.size() >= kSmallestFilteredText) {
        buildFilter(hay);
    }
    return found;
}
