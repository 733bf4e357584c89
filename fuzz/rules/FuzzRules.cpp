// The fuzz target of the link and text rules on one share record. libFuzzer calls the entry at the
// end with each input; the tests replay the corpus (fuzz/corpus/rules) through the same entry. The
// fuzz stage of tools/dev runs it with the options below.
//
// libFuzzer options: -max_len=512

#include "fuzz/Fuzzing.h"

#include "share/ShareItems.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Pieces of text that the input can name with the byte 0xFF (never part of UTF-8) and an index:
// the parts of web addresses, the separators the rules look for, and Unicode that takes other
// paths through the text operations (canonical equivalents, marks, characters of several code
// points, prepended marks).
const char* const kTokens[] = {
    "https://",
    "http://",
    "example.com",
    "/a",
    "/",
    "https://example.com",
    "http:example",
    "HTTPS://",
    "ftp://",
    " ",
    "\n",
    "\r",
    "\r\n",
    "\t",
    "\n\n",
    "\u00E9",
    "e\u0301",
    "\u0301",
    "e",
    "K",
    "\u212A",
    ";",
    "\u037E",
    "`",
    "\u1FEF",
    "\u0600",
    "\u00A0",
    "\u3000",
    "\u2028",
    "\u0085",
    "\u200D",
    "\U0001F44D",
    "\U0001F1EB",
    "\U0001F1F7",
    "\u1100",
    "\u1161",
    "\u11A8",
    "\uAC00",
    "\u0316",
    "\u0344",
    "\u212B",
    "\u00C5",
    "A\u030A",
    "\u0903",
    "\u0958",
    "\u0915\u093C",
    "K\u0323",
    "\u1E32",
    "\u0F73",
    "?q=1",
    "#f",
    "%20",
    "  ",
    "Hello world",
    "x",
    "http:///a",
};

[[noreturn]] void fail(const std::string& what, std::string_view detail = {}) {
    fuzzing::fail("rules", what, detail);
}

using fuzzing::Input;

// The reference: what the text operations mean, computed the slow and obvious way.

std::string nfd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0,
                              icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) {
        fail("NFD failed", text);
    }
    return out;
}

// Where ICU's characters (extended grapheme clusters) begin, and the end of the text.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUTextPointer utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    characters->setText(utext.getAlias(), status);
    if (U_FAILURE(status)) {
        fail("no break iterator");
    }
    std::vector<std::size_t> boundaries;
    for (std::int32_t at = characters->first(); at != icu::BreakIterator::DONE;
         at = characters->next()) {
        boundaries.push_back(static_cast<std::size_t>(at));
    }
    return boundaries;
}

// Character boundaries, and the point inside every "\r\n".
std::vector<std::size_t> matchBoundaries(std::string_view text) {
    const auto characters = characterBoundaries(text);
    std::set<std::size_t> boundaries(characters.begin(), characters.end());
    for (std::size_t at = 1; at < text.size(); ++at) {
        if (text[at - 1] == '\r' && text[at] == '\n') {
            boundaries.insert(at);
        }
    }
    return {boundaries.begin(), boundaries.end()};
}

// The first match of `piece` in `text` that starts at or after `from`: a range between two
// boundaries whose NFD is the piece's.
std::optional<std::pair<std::size_t, std::size_t>> referenceFind(
    std::string_view text, const std::vector<std::size_t>& boundaries, std::string_view piece,
    std::size_t from) {
    if (piece.empty()) {
        return std::nullopt;
    }
    const std::string target = nfd(piece);
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        if (boundaries[i] < from) {
            continue;
        }
        for (std::size_t j = i + 1; j < boundaries.size(); ++j) {
            // NFD never shortens as characters are added, so the first longer one ends the search.
            const std::string candidate =
                nfd(text.substr(boundaries[i], boundaries[j] - boundaries[i]));
            if (candidate == target) {
                return std::make_pair(boundaries[i], boundaries[j]);
            }
            if (candidate.size() > target.size()) {
                break;
            }
        }
    }
    return std::nullopt;
}

std::string referenceReplace(std::string_view text, std::string_view target,
                             std::string_view replacement) {
    const auto boundaries = matchBoundaries(text);
    std::string result;
    std::size_t kept = 0;
    while (const auto match = referenceFind(text, boundaries, target, kept)) {
        result.append(text.substr(kept, match->first - kept)).append(replacement);
        kept = match->second;
    }
    return result.append(text.substr(kept));
}

bool referenceContainsWhitespaceCharacter(std::string_view text) {
    for (const std::size_t at : characterBoundaries(text)) {
        if (at < text.size()) {
            UChar32 c;
            U8_GET(reinterpret_cast<const std::uint8_t*>(text.data()), 0, at,
                   static_cast<std::int32_t>(text.size()), c);
            if (u_isUWhiteSpace(c)) {
                return true;
            }
        }
    }
    return false;
}

// Texts up to this size are checked against the reference, which is quadratic.
constexpr std::size_t kLargestReferenceText = 160;

void compareWithReference(std::string_view text, std::string_view piece) {
    if (text.size() > kLargestReferenceText || piece.size() > kLargestReferenceText) {
        return;
    }
    const auto boundaries = matchBoundaries(text);
    const bool contains = referenceFind(text, boundaries, piece, 0).has_value();
    if (containsString(text, piece) != contains) {
        fail(std::string("containsString should be ") + (contains ? "true" : "false") + " for",
             std::string(text) + "] in [" + std::string(piece));
    }
    if (replacingOccurrences(text, piece, "<>") != referenceReplace(text, piece, "<>")) {
        fail("replacingOccurrences differs for", std::string(text) + "] in [" + std::string(piece));
    }
    if (isEqualToString(text, piece) != (nfd(text) == nfd(piece))) {
        fail("isEqualToString differs for", std::string(text) + "] and [" + std::string(piece));
    }
    if (containsWhitespaceCharacter(piece) != referenceContainsWhitespaceCharacter(piece)) {
        fail("containsWhitespaceCharacter differs for", piece);
    }
}

bool isWebScheme(const URL& url) {
    return url.scheme() && (*url.scheme() == "http" || *url.scheme() == "https");
}

// The invariants of the record, and that no call rewrote links that were there before.
void checkRecord(const ShareItems& record, const ShareItems& before) {
    if (!isValidUTF8(record.text())) {
        fail("text is not UTF-8", record.text());
    }
    if (record.links().size() < before.links().size()) {
        fail("a link was removed");
    }
    for (std::size_t i = 0; i < record.links().size(); ++i) {
        const auto& link = record.links()[i];
        if (!isWebScheme(link.url())) {
            fail("a link without a web scheme", link.url().absoluteString());
        }
        if (link.title && (link.title->empty() ||
                           trimmingCharacters(*link.title, CharacterSet::whitespacesAndNewlines) !=
                               *link.title)) {
            fail("an empty or untrimmed title", *link.title);
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (record.links()[j].url() == link.url()) {
                fail("a link twice", link.url().absoluteString());
            }
        }
        if (i < before.links().size()) {
            const auto& old = before.links()[i];
            if (!(old.url() == link.url()) || (old.title && old.title != link.title)) {
                fail("a link changed its place, its URL or its title", old.url().absoluteString());
            }
        }
    }
}

void checkWebURL(std::string_view text) {
    const auto url = ShareItems::webURL(text);
    if (!url) {
        return;
    }
    if (url->absoluteString() != text || !isWebScheme(*url) || !url->host() ||
        containsWhitespaceCharacter(text)) {
        fail("webURL accepted", text);
    }
}

}  // namespace

// Decodes `data` into calls of webURL, addLink, addText and removeLinksFromText on one record, and
// checks the record's invariants after each call, and the text operations against a slow reference
// on the way. A broken invariant prints what broke and aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size, kTokens);
    ShareItems record;
    while (!input.done()) {
        const ShareItems before = record;
        switch (input.byte() % 8) {
            case 0:
                checkWebURL(input.text());
                break;
            case 1:
                if (auto url = URL::URLWithString(input.text())) {
                    record.addLink(std::move(*url), std::nullopt);
                }
                break;
            case 2: {
                auto url = URL::URLWithString(input.text());
                std::string title = input.text();
                if (url) {
                    record.addLink(std::move(*url), std::move(title));
                }
                break;
            }
            case 3:
            case 4:
                record.addText(input.text());
                break;
            case 5:
                record.removeLinksFromText();
                break;
            case 6: {
                // The text operations on the record's text, and on a text of the input's own,
                // which need not look like one that addText built.
                const std::string piece = input.text();
                compareWithReference(record.text(), piece);
                compareWithReference(input.text(), piece);
                break;
            }
            case 7: {
                // A text around the address of a link already there, so that removal finds some.
                const std::uint8_t which = input.byte();
                std::string text = input.text();
                if (!record.links().empty()) {
                    const auto& link = record.links()[which % record.links().size()];
                    std::size_t middle = text.size() / 2;
                    while (middle < text.size() &&
                           U8_IS_TRAIL(static_cast<std::uint8_t>(text[middle]))) {
                        ++middle;
                    }
                    text.insert(middle, link.url().absoluteString());
                }
                record.addText(text);
                break;
            }
        }
        checkRecord(record, before);
    }
    return 0;
}
