/*
 * Checks the rules by which ShareItems gathers links and text: what counts as a web address, how
 * repeated links merge, how pieces of text join, and how link addresses are taken out of the text
 * again. Most tests walk a table and build a fresh record for each row, because what a call does
 * depends on what the record already holds. The last two keep one record through a chain of calls,
 * one replacing links and text as a whole in between, the other checking the state after each
 * step.
 */
#include "share/ShareItems.h"

#include <Foundation/URL.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testing::PrintToString;

URL urlOf(const std::string& text) {
    // value() throws for a text that does not parse, which fails the test that made it.
    return URL::URLWithString(text).value();
}

// A record's links in a comparable form: the address, then the title in ‹›, if any.
std::vector<std::string> describe(const std::vector<ShareItems::Link>& links) {
    std::vector<std::string> described;
    for (const auto& link : links) {
        // A stored empty title would print as a bare pair of marks, so a row that expects the
        // address alone also proves that no title was stored.
        described.push_back(link.url().absoluteString() +
                            (link.title ? " \u2039" + *link.title + "\u203A" : ""));
    }
    return described;
}

// The scheme must be http or https in lower case and the host must not be empty. Nothing is
// trimmed or repaired, so one blank at either end refuses the whole text.
TEST(WebURL, AcceptsOnlyAWholeTextWithAnExactWebSchemeAndAHost) {
    struct Case {
        std::string text;
        bool web;
    };
    const std::vector<Case> cases = {
        {"https://example.com/a", true},
        {"http://example.com", true},
        {"https://example.com/a b", false},  // inner space
        {" https://example.com", false},     // leading space: the caller trims
        {"https://example.com/a\n", false},  // line feed
        {"HTTP://example.com", false},       // scheme case
        {"ftp://example.com/a", false},      // scheme
        {"http:example", false},             // no host
        {"", false},
        {"Https://example.com", false},
        {"http:///a", false},        // an empty host counts as none
        {"//example.com/a", false},  // no scheme at all
        {"mailto:someone@example.com", false},
        {"https://a", true},  // the host is not examined
        {"http://example.com:8080/p?q=1#f", true},
        {"https://example.com/a\u00A0", false},
        {"https://example.com/a\u2028", false},
        {"https://example.com/\u00E9", false},  // no whitespace, but not a URL
    };
    for (const auto& c : cases) {
        const auto url = ShareItems::webURL(c.text);
        // The assertion ends the test at the first row that is judged wrongly; the rows after it
        // are not run.
        ASSERT_EQ(url.has_value(), c.web) << PrintToString(c.text);
        if (url) {
            // Acceptance does not rewrite the address: port, query and fragment come back as
            // given.
            EXPECT_EQ(url->absoluteString(), c.text);
        }
    }
}

// Links are the same only when their addresses are written alike, so a trailing slash or another
// host case makes a new one. Titles are trimmed first, and one that is then empty counts as none.
// An address whose scheme is not exactly http or https leaves the record as it was, but a missing
// host is accepted here, unlike in webURL.
TEST(AddLink, KeepsEachURLOnceInFirstArrivalOrderWithItsFirstNonEmptyTitle) {
    struct Call {
        std::string url;
        std::optional<std::string> title;
    };
    struct Case {
        std::string name;
        std::vector<Call> calls;
        std::vector<std::string> links;
    };
    const std::string a = "https://example.com/a";
    const std::string b = "https://example.com/b";
    // In the last row a arrives, then b, then a again with a title. The third call adds no link: a
    // keeps its place at the front and only gains the title, giving a ‹A› and then b.
    const std::vector<Case> cases = {
        {"the first title wins", {{a, " First "}, {a, "Second"}}, {a + " \u2039First\u203A"}},
        {"a later title fills an untitled link",
         {{a, std::nullopt}, {a, "  Title\n"}},
         {a + " \u2039Title\u203A"}},
        {"a blank title is none", {{a, " \n "}}, {a}},
        {"an empty title is none, and a later one still counts",
         {{a, ""}, {a, "Later"}},
         {a + " \u2039Later\u203A"}},
        {"an untitled call keeps the title",
         {{a, "Kept"}, {a, std::nullopt}},
         {a + " \u2039Kept\u203A"}},
        {"titles are trimmed at the ends only",
         {{a, "\u3000\tTwo  words\u2028\r\n"}},
         {a + " \u2039Two  words\u203A"}},
        {"a trailing slash makes another URL",
         {{"https://example.com", "One"}, {"https://example.com/", "Two"}},
         {"https://example.com \u2039One\u203A", "https://example.com/ \u2039Two\u203A"}},
        {"host case makes another URL",
         {{a, std::nullopt}, {"https://EXAMPLE.com/a", std::nullopt}},
         {a, "https://EXAMPLE.com/a"}},
        {"another scheme changes nothing",
         {{"file:///tmp/a", "Title"},
          {"HTTPS://example.com/a", "Title"},
          {"Http://example.com", ""}},
         {}},
        {"no host test here", {{"http:example", std::nullopt}}, {"http:example"}},
        {"order of first arrival",
         {{a, std::nullopt}, {b, std::nullopt}, {a, "A"}},
         {a + " \u2039A\u203A", b}},
    };
    for (const auto& c : cases) {
        ShareItems record;
        for (const auto& call : c.calls) {
            record.addLink(urlOf(call.url), call.title);
        }
        EXPECT_EQ(describe(record.links()), c.links) << c.name;
        // A link's address and title must not leak into the text.
        EXPECT_EQ(record.text(), "") << c.name;
    }
}

// A record built call by call: links through addLink (untitled), then texts through addText.
struct Folding {
    std::vector<std::string> links;
    std::vector<std::string> texts;
};

// The links go in first so that a piece of text can meet a link that is already there, which the
// http:example row depends on.
ShareItems fold(const Folding& folding) {
    ShareItems record;
    for (const auto& link : folding.links) {
        record.addLink(urlOf(link), std::nullopt);
    }
    for (const auto& text : folding.texts) {
        record.addText(text);
    }
    return record;
}

// A piece is trimmed and, if anything is left, becomes a link when it is a web address. It is
// dropped when it equals the address of a link or already occurs in the text; otherwise it is
// appended after a blank line.
TEST(AddText, AppendsNewParagraphsAndTurnsWebAddressesIntoLinks) {
    struct Case {
        std::string name;
        Folding folding;
        std::string text;
        std::vector<std::string> links;
    };
    const std::string a = "https://example.com/a";
    // Containment knows no word boundaries, so "lo wo" is found in "Hello world". It compares
    // whole characters: U+00E9 equals e followed by U+0301, but "Cafe" is not found in decomposed
    // "Café", because the mark belongs to the last letter, and so it is appended. The address
    // http:example has no host, so only its match with the link keeps it out of the text.
    const std::vector<Case> cases = {
        {"empty after trimming", {{}, {"\n "}}, "", {}},
        {"the first piece, trimmed", {{}, {"\u3000 Note\u2028\r\n"}}, "Note", {}},
        {"paragraphs", {{}, {"One", "Two", "Three"}}, "One\n\nTwo\n\nThree", {}},
        {"contained by substring", {{}, {"Hello world", "lo wo"}}, "Hello world", {}},
        {"containing the text is not contained",
         {{}, {"Hello world", "Hello world, again"}},
         "Hello world\n\nHello world, again",
         {}},
        {"a web address twice", {{}, {a, a}}, "", {a}},
        {"a web address after trimming", {{}, {" " + a + " \n"}}, "", {a}},
        {"not a web address: inner space", {{}, {a + " b"}}, a + " b", {}},
        {"equal to the address of a link that webURL refuses",
         {{"http:example"}, {"http:example"}},
         "",
         {"http:example"}},
        {"an address in other case is text",
         {{a}, {"HTTPS://example.com/a"}},
         "HTTPS://example.com/a",
         {a}},
        {"a web address with another scheme is dropped",
         {{}, {"ftp://example.com/a"}},
         "ftp://example.com/a",
         {}},
        // Containment up to canonical equivalence, and never inside a character.
        {"a decomposed piece in precomposed text",
         {{}, {"Caf\u00E9 au lait", "Cafe\u0301"}},
         "Caf\u00E9 au lait",
         {}},
        {"a precomposed piece in decomposed text",
         {{}, {"Cafe\u0301 au lait", "Caf\u00E9 au"}},
         "Cafe\u0301 au lait",
         {}},
        {"a piece that ends inside a character",
         {{}, {"Cafe\u0301 au lait", "Cafe"}},
         "Cafe\u0301 au lait\n\nCafe",
         {}},
        {"the Kelvin sign is a K", {{}, {"300K", "0\u212A"}}, "300K", {}},
    };
    for (const auto& c : cases) {
        const ShareItems record = fold(c.folding);
        EXPECT_EQ(record.text(), c.text) << c.name;
        EXPECT_EQ(describe(record.links()), c.links) << c.name;
    }
}

// Each address is taken out everywhere, in the order of the links. Only when one was found do
// lines lose blanks at both ends and the whole text get trimmed; otherwise even stray blanks stay.
// Inner double spaces and blank lines are kept.
TEST(RemoveLinksFromText, TakesAddressesOutInLinkOrderAndTidiesOnlyWhenOneWasFound) {
    struct Case {
        std::string name;
        std::vector<std::string> links;
        std::string text;
        std::string result;
    };
    const std::string a = "https://example.com/a";
    const std::vector<Case> cases = {
        {"an address on its own line",
         {a},
         "Read this:\n" + a + " \nThanks",
         "Read this:\n\nThanks"},
        {"an address at the start", {a}, a + "\n\nNice page", "Nice page"},
        {"the beginning of a longer address",
         {"https://example.com"},
         "see https://example.com/docs",
         "see /docs"},
        {"the shorter address first",
         {"https://example.com", "https://example.com/x"},
         "Docs: https://example.com/x",
         "Docs: /x"},
        {"the longer address first",
         {"https://example.com/x", "https://example.com"},
         "Docs: https://example.com/x",
         "Docs:"},
        {"every occurrence", {a}, "a " + a + " b " + a, "a  b"},
        {"no address found: untouched", {a}, "a  \n b", "a  \n b"},
        {"no links: untouched", {}, " x \n", " x \n"},
        {"case-sensitive", {a}, "HTTPS://EXAMPLE.COM/A", "HTTPS://EXAMPLE.COM/A"},
        {"one link of several found",
         {"https://example.com/b", a},
         " x " + a + " \n\n\n y \t",
         "x\n\n\ny"},
        {"blank lines and inner spaces stay", {a}, " x \n\n\n y " + a + " z \n", "x\n\n\ny  z"},
        {"lines lose spaces and tabs at their ends, not carriage returns",
         {a},
         "a\t\u3000\r\n" + a + "\u00A0\n b\u2028",
         "a\t\u3000\r\n\nb"},
        // Whole characters and canonical equivalence.
        {"an address whose last letter carries a mark is not there",
         {a},
         "see " + a + "\u0301 now",
         "see " + a + "\u0301 now"},
        {"an address with a Kelvin sign is there",
         {"https://example.com/K"},
         "go https://example.com/\u212A",
         "go"},
        {"an address taken into a character by a prepended mark is not there",
         {a},
         "\u0600" + a,
         "\u0600" + a},
    };
    for (const auto& c : cases) {
        ShareItems record;
        for (const auto& link : c.links) {
            record.addLink(urlOf(link), std::nullopt);
        }
        // Unlike addText, setText does not trim the text or turn it into a link, so the row's
        // blanks reach the removal.
        record.setText(c.text);
        record.removeLinksFromText();
        EXPECT_EQ(record.text(), c.result) << c.name;
        // Removal touches the text alone. The count also proves that addLink took every address of
        // the row.
        EXPECT_EQ(record.links().size(), c.links.size()) << c.name;
    }
}

// Links or a text set as a whole leave the rules nothing stale to go by: not links of the same
// count, nor a text of the same length that differs only past its start.
TEST(ShareItems, RulesFollowLinksAndTextSetAsAWhole) {
    const std::string a = "https://example.com/a";
    const std::string b = "https://example.com/b";
    ShareItems record;
    record.addLink(urlOf(a), std::nullopt);
    // Swaps one link for another, so the count stays at one. A lookup that trusted the count would
    // still know a and miss b.
    record.setLinks({ShareItems::Link(urlOf(b), std::nullopt)});
    // Must append a as a new link, while the next call must find b in first place and only give it
    // a title.
    record.addLink(urlOf(a), "Title of A");
    record.addLink(urlOf(b), "Title of B");
    EXPECT_EQ(describe(record.links()), (std::vector<std::string>{b + " \u2039Title of B\u203A",
                                                                  a + " \u2039Title of A\u203A"}));
    record.addText(a);
    record.addText(b);
    EXPECT_EQ(record.text(), "");

    // Beyond ASCII, so that the index keeps a form of the text of its own.
    std::string around;
    // Each round adds two bytes, so the words that differ below start only after 5000 bytes.
    for (int i = 0; i < 2500; ++i) {
        around += "\u00E9";
    }
    record.setLinks({});
    record.setText(around + " zebra " + around);
    // Found in the text, so nothing is appended, and the index has now seen the text with zebra in
    // it.
    record.addText("zebra");
    // The new text has the same length, as zebra and yacht have five letters each. An index that
    // was not renewed would miss yacht and still find zebra, the reverse of what the last line
    // expects.
    record.setText(around + " yacht " + around);
    record.addText("yacht");
    record.addText("zebra");
    EXPECT_EQ(record.text(), around + " yacht " + around + "\n\nzebra");
}

TEST(TextFolding, WholeShareStepByStep) {
    // One record through the calls of one share; after each call, its text and links.
    struct Step {
        std::optional<std::string> addText;  // nothing: removeLinksFromText()
        std::string text;
        std::vector<std::string> links;
    };
    const std::string a = "https://example.com/a";
    // "world" is already contained, but "WORLD" differs in case and is appended. The address alone
    // becomes a link, while the sentence around it stays text and adds none. The final removal
    // turns "Read", address, "now" into "Read  now", with both inner spaces kept.
    const std::vector<Step> steps = {
        {"  Hello world \n", "Hello world", {}},
        {"Second note", "Hello world\n\nSecond note", {}},
        {"world", "Hello world\n\nSecond note", {}},
        {"WORLD", "Hello world\n\nSecond note\n\nWORLD", {}},
        {" " + a + " \n", "Hello world\n\nSecond note\n\nWORLD", {a}},
        {"Read " + a + " now", "Hello world\n\nSecond note\n\nWORLD\n\nRead " + a + " now", {a}},
        {std::nullopt, "Hello world\n\nSecond note\n\nWORLD\n\nRead  now", {a}},
    };
    // Lives outside the loop because each step builds on the one before; a wrong step can
    // therefore make later ones fail too.
    ShareItems record;
    EXPECT_TRUE(record.isEmpty());
    for (const auto& step : steps) {
        const std::string call =
            step.addText ? "addText " + PrintToString(*step.addText) : "removeLinksFromText";
        if (step.addText) {
            record.addText(*step.addText);
        } else {
            record.removeLinksFromText();
        }
        EXPECT_EQ(record.text(), step.text) << call;
        EXPECT_EQ(describe(record.links()), step.links) << call;
    }
}

}  // namespace
