// The growing index behind containment and the one-pass removal of addresses: each must give what
// containsString and the removal calls one by one give, also where their own structures could
// go wrong (a join inside a character, a filter that answers "maybe" wrongly, addresses that
// overlap or that a removal joins).
#include "share/rules/TextSearch.h"

#include <Foundation/String.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testing::PrintToString;

// Enough distinct ASCII text that the index makes its filter once a few searches have read it all.
std::string filler() {
    std::string text;
    for (int i = 0; text.size() < 6000; ++i) {
        // 7919 and 10007 are both prime, so the numbers do not repeat within these few hundred
        // lines: 0, 7919, 5831 and so on.
        text += "line " + std::to_string(i * 7919 % 10007) + " of the filler;\n";
    }
    return text;
}

// The index must give the same answers as a fresh search although it lives through all steps of a
// case. Text added later can take back an earlier yes, since a mark or jamo at the join changes
// the last character.
TEST(GrowingTextIndex, AnswersAsContainsStringWhileTheTextGrowsAtAnyJoin) {
    // Each step appends to the text (or, with `replace`, sets it anew) and asks for a piece.
    struct Step {
        // Empty to ask again about an unchanged text; with replace set, the entire new text.
        std::string append;
        std::string piece;
        bool contains;
        bool replace = false;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // The filter rows ask for this first, then with " 2" and " 3" added, so that three different
    // misses each read the text to its end before the real question comes.
    const std::string absent = "a piece that is nowhere in the text";
    // In the first case "cafe" is found until U+0301 arrives and turns its last letter into é. In
    // the second, U+0323 sorts before U+0301 in canonical order, so it slips between x and its
    // mark. In the filter case each run of eight letters of "abcdefghi" occurs in the text but the
    // nine never stand together, so a filter over short runs cannot settle it and the search must
    // say no.
    const std::vector<Case> cases = {
        {"a combining mark at the join joins the last character",
         {{"note cafe", "cafe", true},
          {"\u0301", "cafe", false},
          {"", "caf\u00E9", true},
          {" and more", "\u00E9 and", true}}},
        {"marks on both sides of the join are put in canonical order",
         {{"x\u0301", "x\u0301", true},
          {"\u0323", "x\u0301", false},
          {"", "x\u0323\u0301", true},
          {"", "x\u0301\u0323", true}}},
        {"a vowel jamo at the join makes a syllable",
         {{"a \u1100", "\u1100", true},
          {"\u1161", "\u1100", false},
          {"", "\uAC00", true},
          {"\u11A8", "\uAC01", true},
          {"", "\uAC00", false}}},
        {"an ASCII text that turns non-ASCII at a join",
         {{"plain K and e", "K and e", true},
          {"\u0301 then \u212A", "K and e", false},
          {"", "then K", true}}},
        {"a filter maybe that the search refuses",
         {{filler() + "abcdefghX bcdefghi", absent, false},
          {"", absent + " 2", false},
          {"", absent + " 3", false},
          {"", "abcdefghi", false},
          {"", "bcdefghi", true},
          {"\nabcdefghi", "abcdefghi", true}}},
        {"a filter over a text that is not NFC",
         {{filler() + "e\u0301te\u0301", absent, false},
          {"", absent + " 2", false},
          {"", absent + " 3", false},
          {"", "\u00E9t\u00E9", true},
          {"\u0323", "\u00E9t\u00E9", false},
          {"", "t\u1EB9\u0301", true}}},
        {"a text set anew, shorter or of the same size",
         {{"first text", "first", true},
          {"other", "other", true, true},
          {"ot\u00E9er", "ot\u00E9er", true, true},
          {"otherwise", "first", false, true}}},
    };
    for (const auto& c : cases) {
        GrowingTextIndex index;
        std::string text;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            text = step.replace ? step.append : text + step.append;
            // The index is handed the whole text each time and must find out by itself what was
            // added or replaced.
            EXPECT_EQ(index.contains(text, step.piece), step.contains)
                << c.name << ", step " << i << ": " << PrintToString(step.piece);
            // Holds the table itself to the plain search, so a wrong expectation cannot pass as a
            // fault of the index.
            EXPECT_EQ(containsString(text, step.piece), step.contains)
                << c.name << ", step " << i << " (containsString)";
        }
    }
}

// The result is nullopt when no target was found, so an unchanged text is not returned as if it
// had been edited. Unlike removeLinksFromText, nothing is tidied: blanks around a removed address
// stay.
TEST(RemovingOccurrences, TakesTargetsOutInTurnAsTheCallsOneByOneWould) {
    struct Case {
        std::string name;
        std::vector<std::string> targets;
        std::string text;
        std::optional<std::string> result;
    };
    const std::string a = "https://example.com/";
    const std::vector<Case> cases = {
        {"a prefix of another, shorter first",
         {"https://example.com", "https://example.com/x"},
         "see https://example.com/x now",
         "see /x now"},
        {"a prefix of another, longer first",
         {"https://example.com/x", "https://example.com"},
         "see https://example.com/x and https://example.com now",
         "see  and  now"},
        {"the same address twice: the second takes what the first joined",
         {a, a},
         "go https://ex" + a + "ample.com/ now",
         "go  now"},
        {"the same address once leaves what it joined", {a}, "https://ex" + a + "ample.com/", a},
        {"a removal joins an earlier one's text into a later address",
         {"https://example.com/K", "https://example.com/a;b"},
         "x https://example.com/ahttps://example.com/K;b y",
         "x  y"},
        {"a later removal never brings an earlier address back",
         {"https://x.y/b", "https://x.y/a"},
         "https://x.y/https://x.y/ab",
         "https://x.y/b"},
        {"code points that stand for ASCII",
         {"https://example.com/K", "https://example.com/a;b"},
         "https://example.com/\u212A and https://example.com/a\u037Eb",
         " and "},
        {"right after a non-ASCII character", {a}, "\u2192" + a + "\u2190", "\u2192\u2190"},
        {"inside a character begun by a prepended mark", {a}, "\u0600" + a, std::nullopt},
        {"a last letter that carries a mark",
         {"https://x.y/e"},
         "https://x.y/e\u0301",
         std::nullopt},
        {"untouched runs keep their bytes",
         {a},
         "  a\u00A0b \t" + a + "\n\n c  ",
         "  a\u00A0b \t\n\n c  "},
        {"nothing found", {a, "https://x.y"}, "http://example.com/ and https://x", std::nullopt},
        {"addresses that share a start longer than the automaton keeps",
         {a + std::string(300, 'p') + "x", a + std::string(300, 'p') + "y"},
         "1 " + a + std::string(300, 'p') + "y 2 " + a + std::string(300, 'p') + "z",
         "1  2 " + a + std::string(300, 'p') + "z"},
        {"an address whose start occurs without the rest",
         {"https://x.y/long/path", "https://x.z"},
         "https://x.y/long/pat https://x.y/long/path",
         "https://x.y/long/pat "},
        {"a target with a space is taken in turn too",
         {"a b", "https://x.y"},
         "xa by https://x.y",
         "xy "},
    };
    for (const auto& c : cases) {
        // The views borrow from the row's strings, which outlive the call.
        const std::vector<std::string_view> targets(c.targets.begin(), c.targets.end());
        EXPECT_EQ(removingOccurrences(c.text, targets), c.result) << c.name;
        // The calls one by one, as the removal is defined.
        std::string text = c.text;
        bool found = false;
        for (const auto& target : c.targets) {
            // Asking first is what tells "nothing found" from a removal, which the replaced text
            // alone would not report.
            if (containsString(text, target)) {
                text = replacingOccurrences(text, target, "");
                found = true;
            }
        }
        EXPECT_EQ(found ? std::optional(text) : std::nullopt, c.result) << c.name << " (calls)";
    }
}

}  // namespace
