// The fuzz target of the text folding and the removal of addresses, against the way they were
// first written. libFuzzer calls the entry at the end with each input; the tests replay the corpus
// (fuzz/corpus/folding) through the same entry. The fuzz stage of tools/dev runs it with the
// options below.
//
// libFuzzer options: -max_len=2048 -timeout=10

#include "fuzz/Fuzzing.h"

#include "share/ShareItems.h"
#include "share/rules/TextSearch.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Texts that the input can name with the byte 0xFF and an index: web addresses and their parts,
// the separators, and the canonical-equivalence cases in every order (the three code points that
// stand for ASCII, marks of different combining classes, precomposed letters, Hangul jamo and
// syllables), which the index must treat exactly as the direct search does.
const char* const kTokens[] = {
    "https://example.com/",
    "https://example.com/K",
    "https://example.com/a;b",
    "https://example.com/`",
    "http://x.y",
    "https://",
    "example.com",
    "/a",
    "K",
    ";",
    "`",
    "\u212A",  // KELVIN SIGN, equivalent to K
    "\u037E",  // GREEK QUESTION MARK, equivalent to ;
    "\u1FEF",  // GREEK VARIA, equivalent to `
    "e",
    "\u00E9",
    "\u0301",        // acute, class 230
    "\u0323",        // dot below, class 220
    "\u031B",        // horn, class 216
    "\u0301\u0323",  // out of canonical order
    "\u0323\u0301",  // in canonical order
    "\u1EC7",        // e with circumflex and dot below
    "\u0065\u0302\u0323",
    "\u1E0B\u0323",  // d with dot above, then dot below
    "\u1100",        // Hangul choseong kiyeok (L)
    "\u1161",        // jungseong a (V)
    "\u11A8",        // jongseong kiyeok (T)
    "\uAC00",        // ga (LV)
    "\uAC01",        // gag (LVT)
    "\u0600",        // a prepended mark
    "\u200D",
    "\U0001F44D",
    "\U0001F1EB",
    "\u00A0",
    " ",
    "\t",
    "\n",
    "\r\n",
    "\n\n",
    "  ",
    "note about ",
    "0123456789abcdef",
};

// A long text shown by its ends.
std::string shortened(std::string_view text) {
    constexpr std::size_t kEnd = 400;
    if (text.size() <= 2 * kEnd) {
        return std::string(text);
    }
    return std::string(text.substr(0, kEnd)) + " ... " +
           std::string(text.substr(text.size() - kEnd));
}

[[noreturn]] void fail(const std::string& what, std::string_view first, std::string_view second) {
    fuzzing::fail("folding", what, shortened(first) + "] against [" + shortened(second));
}

using fuzzing::Input;

// The rules as they were first written, kept only here as the reference: each piece is searched
// for in the whole text, each address in turn is searched for and replaced in the whole text.
namespace reference {

void addText(ShareItems& record, std::string_view text) {
    std::string piece = trimmingCharacters(text, CharacterSet::whitespacesAndNewlines);
    if (auto url = ShareItems::webURL(piece)) {
        record.addLink(std::move(*url), std::nullopt);
        return;
    }
    if (piece.empty()) {
        return;
    }
    if (containsString(record.text(), piece)) {
        return;
    }
    for (const auto& link : record.links()) {
        if (isEqualToString(link.url().absoluteString(), piece)) {
            return;
        }
    }
    if (record.text().empty()) {
        record.setText(std::move(piece));
    } else {
        record.setText(record.text() + "\n\n" + piece);
    }
}

// The removal alone, on any text: the text after the addresses were taken out in turn, or nothing
// when none was found.
std::optional<std::string> removing(std::string_view text,
                                    const std::vector<std::string_view>& addresses) {
    std::string result(text);
    bool found = false;
    for (const auto address : addresses) {
        if (containsString(result, address)) {
            result = replacingOccurrences(result, address, "");
            found = true;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return result;
}

void removeLinksFromText(ShareItems& record) {
    if (record.links().empty()) {
        return;
    }
    std::string result = record.text();
    bool found = false;
    for (const auto& link : record.links()) {
        const std::string& address = link.url().absoluteString();
        if (containsString(result, address)) {
            result = replacingOccurrences(result, address, "");
            found = true;
        }
    }
    if (!found) {
        return;
    }
    std::vector<std::string> lines = componentsSeparatedByNewline(result);
    for (auto& line : lines) {
        line = trimmingCharacters(line, CharacterSet::whitespaces);
    }
    record.setText(trimmingCharacters(joined(lines, "\n"), CharacterSet::whitespacesAndNewlines));
}

}  // namespace reference

std::string describeLinks(const ShareItems& record) {
    std::string described;
    for (const auto& link : record.links()) {
        described +=
            link.url().absoluteString() + (link.title ? " <" + *link.title + ">" : "") + "\n";
    }
    return described;
}

void compare(const ShareItems& record, const ShareItems& expected, const char* after) {
    if (record.text() != expected.text()) {
        fail(std::string("the text differs after ") + after, record.text(), expected.text());
    }
    const std::string links = describeLinks(record);
    const std::string expectedLinks = describeLinks(expected);
    if (links != expectedLinks) {
        fail(std::string("the links differ after ") + after, links, expectedLinks);
    }
}

// Enough to pass the sizes where the index starts its filter, and to keep a run's memory small.
constexpr std::size_t kLargestGrownText = 64 << 10;
constexpr std::size_t kLargestFreeText = 512 << 10;

// A text, sometimes repeated so that the texts grow past the sizes where the index starts its
// filter.
std::string grownText(Input& input) {
    const std::uint8_t times = input.byte();
    const std::string text = input.text();
    if (times < 0xC0) {
        return text;
    }
    std::string repeated;
    for (int i = 0; i < (times & 0x3F) * 8 + 1 && repeated.size() < kLargestGrownText; ++i) {
        repeated += text;
    }
    return repeated;
}

}  // namespace

// Decodes `data` into shares (texts, links, removal, texts set as a whole) and runs each through
// the record's rules and through their first, direct form: every piece searched for in the whole
// text, every address searched for and replaced in the whole text in turn. Also grows a free text
// at any join (a combining mark or a jamo right after the last character) and asks the growing
// index and containsString the same questions, and removes addresses from it both ways. The
// first difference prints both results and aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size, kTokens);
    ShareItems record;
    ShareItems expected;
    // A text that grows at any join, with the index that follows it.
    std::string free;
    GrowingTextIndex index;
    std::vector<std::string> addresses;
    while (!input.done()) {
        switch (input.byte() % 8) {
            case 0:
            case 1: {
                const std::string text = grownText(input);
                record.addText(text);
                reference::addText(expected, text);
                compare(record, expected, "addText");
                break;
            }
            case 2: {
                auto url = URL::URLWithString(input.text());
                if (url) {
                    record.addLink(*url, std::nullopt);
                    expected.addLink(*url, std::nullopt);
                    addresses.push_back(url->absoluteString());
                }
                break;
            }
            case 3:
                record.removeLinksFromText();
                reference::removeLinksFromText(expected);
                compare(record, expected, "removeLinksFromText");
                break;
            case 4: {
                // A text set as a whole, which the record's index must notice.
                const std::string text = grownText(input);
                record.setText(text);
                expected.setText(text);
                break;
            }
            case 5:
            case 6: {
                // The free text grows by any text, and is asked for a piece.
                // Cleared without a reset: the index must notice by itself.
                if (free.size() > kLargestFreeText) {
                    free.clear();
                }
                free += grownText(input);
                const std::string piece = input.text();
                if (index.contains(free, piece) != containsString(free, piece)) {
                    fail(containsString(free, piece) ? "the index misses a piece"
                                                     : "the index finds a piece that is not there",
                         free, piece);
                }
                break;
            }
            case 7: {
                const std::vector<std::string_view> targets(addresses.begin(), addresses.end());
                const auto removed = removingOccurrences(free, targets);
                const auto expectedRemoved = reference::removing(free, targets);
                if (removed != expectedRemoved) {
                    fail("the removal differs", removed.value_or("(none found)"),
                         expectedRemoved.value_or("(none found)"));
                }
                if (input.byte() & 1) {
                    // The index must see that its text changed other than at its end.
                    free = removed.value_or(free);
                    index.reset();
                }
                break;
            }
        }
    }
    return 0;
}
