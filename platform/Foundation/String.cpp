// The platform's text operations of String.h over ICU. One file, a little past 600 lines, because
// its searches, comparisons, trimming and character boundaries all build on the decoding and
// normalisation helpers at its top, which nothing else uses.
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

// Where a match may start or end in `text`: a character boundary, and also the point between CR
// and LF. That "\r\n" is one character matters for the whitespace test, but a search finds a "\n"
// in it, so that plain byte search of ASCII texts and splitting at line feeds agree with it.
bool isMatchBoundary(ComposedCharacterSequences& characters, std::string_view text,
                     std::size_t offset) {
    if (offset == 0 || offset >= text.size()) {
        return true;
    }
    // Between two ASCII characters there is always a boundary, except inside "\r\n".
    if (isASCIIByte(text[offset - 1]) && isASCIIByte(text[offset])) {
        return true;
    }
    return characters.isBoundary(offset);
}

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
    Occurrences(std::string_view text, std::string_view piece) : text_(text), characters_(text) {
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
            if (plain_ || (isMatchBoundary(characters_, text_, start) &&
                           isMatchBoundary(characters_, text_, end))) {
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
            const std::size_t end = characters_.endOfCharacter(at);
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
    ComposedCharacterSequences characters_;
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
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        // ASCII eight bytes at a time: most texts are mostly ASCII.
        std::uint64_t word;
        if (end - at >= 8 &&
            (std::memcpy(&word, at, sizeof word), (word & 0x8080808080808080ULL) == 0)) {
            at += sizeof word;
            continue;
        }
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = multiByteCharacterLength(at, end);
        if (length == 0) {
            return false;
        }
        at += length;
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
    ComposedCharacterSequences characters(text.size() <= kLargestUnicodeText ? text
                                                                             : std::string_view());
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
        if (white && (at == 0 || isASCIIByte(text[at - 1]) || characters.isBoundary(at))) {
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

bool canBeConvertedToASCII(std::string_view text) {
    return isASCII(text);
}

std::string decomposedStringWithCanonicalMapping(std::string_view text) {
    return normalized(nfdNormalizer(), text);
}

// ICU's character break iterator over the text, made for the first question that needs it.
struct ComposedCharacterSequences::Breaks {
    icu::LocalUTextPointer text;
    std::unique_ptr<icu::BreakIterator> iterator;
};

ComposedCharacterSequences::ComposedCharacterSequences(std::string_view text) : text_(text) {}

ComposedCharacterSequences::~ComposedCharacterSequences() = default;

ComposedCharacterSequences::Breaks* ComposedCharacterSequences::breaks() {
    if (!made_) {
        made_ = true;
        auto made = std::make_unique<Breaks>();
        UErrorCode status = U_ZERO_ERROR;
        made->text.adoptInstead(utext_openUTF8(nullptr, text_.data(),
                                               static_cast<std::int64_t>(text_.size()), &status));
        made->iterator.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && made->iterator != nullptr) {
            made->iterator->setText(made->text.getAlias(), status);
        }
        if (U_SUCCESS(status) && made->iterator != nullptr) {
            breaks_ = std::move(made);
        }
    }
    return breaks_.get();
}

bool ComposedCharacterSequences::isBoundary(std::size_t offset) {
    if (offset == 0 || offset >= text_.size()) {
        return true;
    }
    Breaks* breaks = this->breaks();
    if (breaks == nullptr) {
        return !U8_IS_TRAIL(static_cast<std::uint8_t>(text_[offset]));
    }
    return breaks->iterator->isBoundary(static_cast<std::int32_t>(offset));
}

std::size_t ComposedCharacterSequences::endOfCharacter(std::size_t offset) {
    Breaks* breaks = this->breaks();
    if (breaks == nullptr) {
        return offset + decodeAt(text_, offset).size;
    }
    const std::int32_t next = breaks->iterator->following(static_cast<std::int32_t>(offset));
    return next == icu::BreakIterator::DONE ? text_.size() : static_cast<std::size_t>(next);
}
