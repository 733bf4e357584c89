// GrowingTextIndex (TextSearch.h): containment in the share's text while pieces are appended.
#include "share/rules/TextSearch.h"

#include <Foundation/String.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Texts past what the platform's character boundaries index with 32 bits (far beyond anything a
// share holds) are left to containsString.
constexpr std::size_t kLargestIndexedText = std::numeric_limits<std::int32_t>::max();

bool isASCIIByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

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
    if (ascii_ && !canBeConvertedToASCII(text.substr(covered_))) {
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
    // From the start of a character on, the characters of the rest are those of the whole text.
    const std::string_view rest = text.substr(from);
    ComposedCharacterSequences characters(rest);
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
        const std::size_t end = characters.endOfCharacter(at - from) + from;
        marks_.push_back({decomposed_.size(), at, false});
        decomposed_.append(decomposedStringWithCanonicalMapping(text.substr(at, end - at)));
        at = end;
    }
}

std::optional<std::size_t> GrowingTextIndex::textOffsetOf(std::size_t decomposedOffset) const {
    if (decomposedOffset == decomposed_.size()) {
        return covered_;
    }
    const auto after = std::upper_bound(
        marks_.begin(), marks_.end(), decomposedOffset,
        [](std::size_t offset, const Mark& mark) { return offset < mark.decomposed; });
    if (after == marks_.begin()) {
        return std::nullopt;
    }
    const Mark& mark = *(after - 1);
    if (mark.decomposed == decomposedOffset) {
        return mark.text;
    }
    // Inside a run every offset is a boundary; inside a decomposed character none is.
    const std::size_t runEnd = after != marks_.end() ? after->decomposed : decomposed_.size();
    if (mark.run && decomposedOffset < runEnd) {
        return mark.text + (decomposedOffset - mark.decomposed);
    }
    return std::nullopt;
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
    if (text.size() > kLargestIndexedText || piece.size() > kLargestIndexedText) {
        return containsString(text, piece);
    }
    catchUp(text);
    std::string normalizedPiece;
    std::string_view needle = piece;
    if (!canBeConvertedToASCII(piece)) {
        normalizedPiece = decomposedStringWithCanonicalMapping(piece);
        needle = normalizedPiece;
        if (ascii_ && !canBeConvertedToASCII(needle)) {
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
