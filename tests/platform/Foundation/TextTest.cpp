/*
 * Checks the text functions: trimming, white space tests, searching, comparing, replacing,
 * splitting, joining, lower-casing, canonical decomposition and decoding from bytes or files. The
 * tables combine a shared set of UTF-8 pieces, chosen so that one character has several spellings
 * or spans several code points. Two ideas recur: texts match up to canonical equivalence, and a
 * match may not cut through a character. Trimming differs, as it goes by code points. The file
 * test at the end builds its inputs in a temporary folder and checks the error for each refusal.
 */
#include "tests/support/Fixture.h"

#include <Foundation/NSError.h>
#include <Foundation/String.h>
#include <Foundation/URL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::PrintToString;

// Unicode pieces that the tables below combine, in UTF-8.
const std::string eAcute = "\u00E9";             // é, precomposed
const std::string eCombining = "e\u0301";        // e + COMBINING ACUTE ACCENT
const std::string acute = "\u0301";              // the combining mark alone
const std::string kelvin = "\u212A";             // KELVIN SIGN, canonically "K"
const std::string greekQuestionMark = "\u037E";  // canonically ";"
const std::string greekVaria = "\u1FEF";         // canonically "`"
const std::string angstrom = "\u212B";           // ANGSTROM SIGN, canonically "A" + U+030A
const std::string aRing = "\u00C5";              // Å, precomposed
const std::string aCombiningRing = "A\u030A";    // A + COMBINING RING ABOVE
const std::string arabicNumberSign = "\u0600";   // a Prepend character: it joins what follows
// A flag is a pair of regional indicators of four bytes each, so it takes 8 bytes. In two flags
// side by side, the second half of one and the first half of the next form a pair that is no
// character of the text.
const std::string flagFR = "\U0001F1EB\U0001F1F7";
const std::string flagDE = "\U0001F1E9\U0001F1EA";
// Its size is 4 + 3 + 4 = 11 bytes, which the character offsets further down count on.
const std::string family = "\U0001F468\u200D\U0001F469";  // man ZWJ woman: one character
// The syllable takes 3 bytes and its two jamo take 6, though both spell the same character.
const std::string hangulGA = "\uAC00";                    // 가
const std::string hangulGAJamo = "\u1100\u1161";          // its conjoining jamo

// Every member of the two trimming sets, and some near misses that belong to neither.
const std::vector<std::string> whitespaces = {
    "\t",     " ",      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
};
const std::vector<std::string> newlines = {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"};
// NUL is built with a count because the literal "\0" would convert to an empty string.
const std::vector<std::string> neitherSet = {
    "\u200B",  // ZERO WIDTH SPACE
    "\u180E",  // MONGOLIAN VOWEL SEPARATOR, no longer a space
    "\uFEFF",  // ZERO WIDTH NO-BREAK SPACE
    "\u0301", "x", std::string(1, '\0'), "\x1F",
};

TEST(TrimmingCharacters, RemovesExactlyTheMembersOfTheSetAtBothEnds) {
    for (const auto& member : whitespaces) {
        // Two members in front show that trimming repeats, and the one between "a" and "b" shows
        // that it stops at the first other code point.
        const std::string text = member + member + "a" + member + "b" + member;
        EXPECT_EQ(trimmingCharacters(text, CharacterSet::whitespaces), "a" + member + "b")
            << PrintToString(member);
        EXPECT_EQ(trimmingCharacters(text, CharacterSet::whitespacesAndNewlines),
                  "a" + member + "b")
            << PrintToString(member);
    }
    for (const auto& newline : newlines) {
        const std::string text = newline + "a" + newline;
        // A newline is not in the plain set, so the text must come back unchanged.
        EXPECT_EQ(trimmingCharacters(text, CharacterSet::whitespaces), text)
            << PrintToString(newline);
        EXPECT_EQ(trimmingCharacters(text, CharacterSet::whitespacesAndNewlines), "a")
            << PrintToString(newline);
    }
    for (const auto& other : neitherSet) {
        // The spaces lie inside the outer pieces. They survive because trimming must stop at once
        // at a code point outside the set and may not look past it.
        const std::string text = other + " a " + other;
        for (const auto set : {CharacterSet::whitespaces, CharacterSet::whitespacesAndNewlines}) {
            EXPECT_EQ(trimmingCharacters(text, set), text) << PrintToString(other);
        }
    }
}

TEST(TrimmingCharacters, WorksCodePointByCodePoint) {
    struct Case {
        std::string text;
        CharacterSet set;
        std::string trimmed;
    };
    // Text made up of members alone trims to an empty string. With the plain set, "\r\n  a  \r\n"
    // stays whole, because the carriage return and line feed at the ends shield the spaces behind
    // them.
    const std::vector<Case> cases = {
        {"", CharacterSet::whitespacesAndNewlines, ""},
        {" \t\r\n\u3000 ", CharacterSet::whitespacesAndNewlines, ""},
        {" \t\u3000 ", CharacterSet::whitespaces, ""},
        {"\r\n  a  \r\n", CharacterSet::whitespaces, "\r\n  a  \r\n"},
        {" \r\n a b \n ", CharacterSet::whitespacesAndNewlines, "a b"},
        // The space of a space + combining mark character goes; the mark stays.
        {" " + acute + "x", CharacterSet::whitespaces, acute + "x"},
        {eAcute + " ", CharacterSet::whitespaces, eAcute},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmingCharacters(c.text, c.set), c.trimmed) << PrintToString(c.text);
    }
}

// A character may hold several code points, and the first one decides: a space with an accent on
// it counts as white space, while U+0600 followed by a space does not. Unlike the plain trimming
// set, newlines count here too. An empty text is not white space.
TEST(IsWhitespace, LooksAtTheFirstCodePointOfTheCharacter) {
    for (const auto& member : whitespaces) {
        EXPECT_TRUE(isWhitespace(member)) << PrintToString(member);
    }
    for (const auto& newline : newlines) {
        EXPECT_TRUE(isWhitespace(newline)) << PrintToString(newline);
    }
    struct Case {
        std::string character;
        bool whitespace;
    };
    const std::vector<Case> cases = {
        {"\r\n", true},
        {" " + acute, true},
        {"\u00A0" + acute, true},
        {"", false},
        {"a", false},
        {acute, false},
        {"\u200B", false},
        {"\u180E", false},
        {"\uFEFF", false},
        {arabicNumberSign + " ", false},  // one character that begins with a non-space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWhitespace(c.character), c.whitespace) << PrintToString(c.character);
    }
}

TEST(ContainsWhitespaceCharacter, FindsCharactersThatBeginWithWhiteSpace) {
    struct Case {
        std::string text;
        bool contains;
    };
    // The text has to be cut into characters before its spaces are judged. U+0600 followed by two
    // spaces gives true, since it absorbs the first space and the second stands alone; with one
    // space the answer is false. A mark at the start of the text has nothing to join, so in the
    // row of a mark and a space, the space is a character of its own.
    const std::vector<Case> cases = {
        {"", false},
        {"https://example.com/a", false},
        {"a b", true},
        {" a", true},
        {"a\n", true},
        {"a\r\nb", true},
        {"a\u00A0b", true},
        {"a\u3000b", true},
        {"a\u2028b", true},
        {"a\u0085b", true},
        {"a\u200Bb", false},
        {eAcute + " ", true},
        {"x " + acute, true},
        {acute + " ", true},
        {kelvin + "\t", true},
        // U+0600 takes the space that follows it into its own character.
        {arabicNumberSign + " x", false},
        {"a" + arabicNumberSign + " b", false},
        {arabicNumberSign + "  x", true},
        {arabicNumberSign + "\n", true},  // a line feed is never taken in
        {arabicNumberSign + "\u3000x", false},
        {flagFR + " ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsWhitespaceCharacter(c.text), c.contains) << PrintToString(c.text);
    }
}

// Spelling is ignored where Unicode calls two sequences canonically equal, but case is not. An
// empty piece is never found, not even in an empty text.
TEST(ContainsString, IsCaseSensitiveAndMatchesWholeCharactersUpToCanonicalEquivalence) {
    struct Case {
        std::string text;
        std::string piece;
        bool contains;
    };
    // CR LF is the exception to the rule of whole characters: either half can be found in it.
    // Elsewhere both ends of a match must fall on a character's edge, so "e" is not found in "e"
    // plus an accent. The Kelvin sign equals "K", so a text of pure ASCII can match a piece that
    // is not ASCII and the other way round; a byte comparison alone would miss both.
    const std::vector<Case> cases = {
        {"Hello world", "lo wo", true},
        {"Hello world", "Hello world", true},
        {"Hello world", "world!", false},
        {"Hello world", "WORLD", false},
        {"Hello world", "", false},
        {"", "", false},
        {"", "a", false},
        {"a", "ab", false},
        {"\r\n", "\n", true},
        {"\r\n", "\r", true},
        // Canonical equivalence, in both directions.
        {"caf" + eAcute, "caf" + eCombining, true},
        {"caf" + eCombining, "caf" + eAcute, true},
        {"caf" + eCombining + "!", eAcute, true},
        {eAcute, eCombining, true},
        {aRing, angstrom, true},
        {angstrom, aCombiningRing, true},
        {aCombiningRing + "x", aRing, true},
        {"a\u0316\u0301", "a\u0301\u0316", true},  // marks in another order
        {"x" + hangulGAJamo + "y", hangulGA, true},
        {hangulGA, hangulGAJamo, true},
        // A match never starts or ends inside a character.
        {eAcute, "e", false},
        {eCombining, "e", false},
        {"caf" + eCombining, "cafe", false},
        {eCombining, acute, false},
        {eAcute, acute, false},
        {aCombiningRing, "A", false},
        {hangulGA, "\u1100", false},
        {hangulGAJamo, "\u1100", false},
        {arabicNumberSign + "x", "x", false},
        {flagFR + flagDE, "\U0001F1F7\U0001F1E9", false},
        {flagFR + flagDE, flagDE, true},
        {family, "\U0001F469", false},
        {"a" + family + "b", family, true},
        {acute + "x", acute, true},   // a mark at the start is a character of its own
        {"\n" + acute, acute, true},  // and so after a line feed
        // Code points that are canonically ASCII.
        {"1" + kelvin, "1K", true},
        {"1K", kelvin, true},
        {"a" + greekQuestionMark + "b", "a;b", true},
        {"a;b", greekQuestionMark, true},
        {greekVaria + "x", "`x", true},
        {"k", kelvin, false},
        {kelvin + acute, "K", false},
        {"a;b" + kelvin, "b" + kelvin, true},
        {"a;b" + kelvin, ";bK", true},
        {"xK\u0323 K", "K", true},  // the first K carries a mark; the second is whole
        {"xK\u0323", "K", false},
    };
    // The message prints both operands through PrintToString, so that spellings that look alike
    // can be told apart in a failure.
    for (const auto& c : cases) {
        EXPECT_EQ(containsString(c.text, c.piece), c.contains)
            << PrintToString(c.text) << " contains " << PrintToString(c.piece);
    }
}

TEST(IsEqualToString, ComparesUpToCanonicalEquivalence) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // Equal texts may differ in byte length: the Kelvin sign takes three bytes and "K" takes one,
    // so a comparison of sizes cannot rule out a match. Marks in another order are equal when they
    // belong to different combining classes, as U+0316 below and U+0301 above do.
    const std::vector<Case> cases = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ABC", false},
        {"abc", "abc ", false},
        {"", "a", false},
        {eAcute, eCombining, true},
        {"caf" + eCombining, "caf" + eAcute, true},
        {eAcute, "e", false},
        {aRing, angstrom, true},
        {aCombiningRing, angstrom, true},
        {"a\u0316\u0301", "a\u0301\u0316", true},
        {hangulGA, hangulGAJamo, true},
        {kelvin, "K", true},
        {"K", kelvin, true},
        {"1" + kelvin + greekQuestionMark + greekVaria, "1K;`", true},
        {kelvin, "k", false},
        {"\u00C5\u00C5", "A", false},
        {"\u00F1", "n\u0303", true},
        {"\u00F1", "n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEqualToString(c.a, c.b), c.equal)
            << PrintToString(c.a) << " == " << PrintToString(c.b);
        // Each pair is asked in both orders, because either side may be the one that needs
        // decomposing.
        EXPECT_EQ(isEqualToString(c.b, c.a), c.equal)
            << PrintToString(c.b) << " == " << PrintToString(c.a);
    }
}

TEST(ReplacingOccurrences, ReplacesEveryNonOverlappingMatchFromTheStart) {
    struct Case {
        std::string text;
        std::string target;
        std::string replacement;
        std::string result;
    };
    // The scan takes the leftmost match and goes on after it: in "aaa" the target "aa" matches at
    // 0, leaving one "a", which gives "xa". An empty target changes nothing. Text outside a match
    // keeps its own spelling, so "o" plus U+0308 is not turned into the precomposed letter. In the
    // last row the second "1" belongs to the character begun by U+0600 and stays.
    const std::vector<Case> cases = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"aaa", "aa", "x", "xa"},
        {"aaaa", "aa", "", ""},
        {"abc", "", "x", "abc"},
        {"", "a", "x", ""},
        {"abc", "abc", "", ""},
        {"abc", "d", "x", "abc"},
        {"ab", "b", "bb", "abb"},  // the replacement is not searched again
        {"Read https://example.com/a now", "https://example.com/a", "", "Read  now"},
        {"x\r\ny", "\n", "|", "x\r|y"},
        // Matches up to canonical equivalence; the rest of the text is kept as it was written.
        {eAcute + " " + eCombining + " o\u0308", eAcute, "E", "E E o\u0308"},
        {eCombining + " " + eAcute + " " + aCombiningRing, eCombining, "", "  " + aCombiningRing},
        {"\u212B " + aRing + " " + aCombiningRing, aRing, "A", "A A A"},
        {"2" + kelvin + " 3K", "K", "k", "2k 3k"},
        {"a" + greekQuestionMark + "b;c", ";", ",", "a,b,c"},
        // Never inside a character.
        {eCombining + " e", "e", "x", eCombining + " x"},
        {flagFR + flagDE, "\U0001F1F7\U0001F1E9", "", flagFR + flagDE},
        {"1" + arabicNumberSign + "1", "1", "2", "2" + arabicNumberSign + "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacingOccurrences(c.text, c.target, c.replacement), c.result)
            << PrintToString(c.text) << ": " << PrintToString(c.target) << " -> "
            << PrintToString(c.replacement);
    }
}

// Long texts take other paths than short ones (an ASCII equivalent or a decomposed character
// far from the match); the answers must not change with them.
TEST(ReplacingOccurrences, FindsMatchesFarFromWhatDecidesTheWayOfSearching) {
    // The filler puts 100,000 bytes between the start of a text and the piece at its end.
    const std::string filler(100000, 'x');
    struct Case {
        std::string text;
        std::string target;
        std::string result;
    };
    // In the first row an ordinary "K" opens the text and the Kelvin sign comes at offset 100,003;
    // both must be replaced. In the last row the two accented letters keep their "e", and only the
    // bare one at the end becomes "_".
    const std::vector<Case> cases = {
        {"K " + filler + " " + kelvin, "K", "_ " + filler + " _"},
        {eAcute + filler + eCombining + "!", eCombining, "_" + filler + "_!"},
        {"o\u0308" + filler + eAcute, eAcute, "o\u0308" + filler + "_"},
        {eCombining + filler + "e" + acute + "e", "e", eCombining + filler + eCombining + "_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacingOccurrences(c.text, c.target, "_"), c.result) << PrintToString(c.target);
    }
}

TEST(ComponentsSeparatedByNewline, SplitsAtEveryLineFeed) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    // The number of parts is one more than the number of line feeds: "a\n\nb\n" has three and
    // gives four parts, the last one empty. An empty text therefore gives one empty part. A
    // carriage return stays with the part before it, and U+2028 does not split. A mark after a
    // line feed does not hide it.
    const std::vector<Case> cases = {
        {"", {""}},
        {"a", {"a"}},
        {"a\nb", {"a", "b"}},
        {"\n", {"", ""}},
        {"a\n\nb\n", {"a", "", "b", ""}},
        {"a\r\nb", {"a\r", "b"}},
        {"a\u2028b\rc", {"a\u2028b\rc"}},
        {"\n" + acute, {"", acute}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(componentsSeparatedByNewline(c.text), c.parts) << PrintToString(c.text);
        // Joining with the same separator must give back the text, which holds only if no part,
        // empty ones included, is dropped.
        EXPECT_EQ(joined(c.parts, "\n"), c.text) << PrintToString(c.text);
    }
}

TEST(Joined, PutsTheSeparatorBetweenNeighboursOnly) {
    struct Case {
        std::vector<std::string> parts;
        std::string separator;
        std::string text;
    };
    // No parts and one empty part both join to an empty text, so the result does not tell them
    // apart. Empty parts still get their separators: two of them around "--" give "--".
    const std::vector<Case> cases = {
        {{}, "\n", ""},         {{""}, "\n", ""},
        {{"a"}, ", ", "a"},     {{"a", "", "b"}, ", ", "a, , b"},
        {{"", ""}, "--", "--"}, {{"a", "b"}, "", "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joined(c.parts, c.separator), c.text) << PrintToString(c.parts);
    }
}

TEST(Lowercased, AppliesTheFullLowerCaseMappingOfTheRootLocale) {
    struct Case {
        std::string text;
        std::string lower;
    };
    // The mapping is not letter by letter. The last sigma of the Greek word becomes U+03C2, the
    // form for the end of a word, and U+0130 grows from one code point to two.
    const std::vector<Case> cases = {
        {"", ""},
        {"ReadMe.TXT", "readme.txt"},
        {"\u00C0\u00C9\u00D6", "\u00E0\u00E9\u00F6"},
        {"\u0130", "i\u0307"},  // İ becomes two code points; no Turkish rule
        {"I", "i"},             // and no Turkish dotless i
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // a final sigma
        {"\u00DF", "\u00DF"},
        {kelvin, "k"},
        {"\u0414\u041E\u041C", "\u0434\u043E\u043C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercased(c.text), c.lower) << PrintToString(c.text);
    }
}

// The operations the text rules' own searches are built on: the ASCII test, the canonical
// decomposition, and the character that begins at an offset (`ends`: where each character of the
// text ends, from the first).
TEST(DecomposedStringWithCanonicalMapping, DecomposesAndTheCharactersStepAsTheTextsCharacters) {
    struct Case {
        std::string text;
        std::string decomposed;
        // Offsets count bytes, and each one is the end of a character and the start of the next.
        std::vector<std::size_t> ends;
        bool ascii = false;
    };
    // The Kelvin sign, U+037E and U+1FEF take 3, 2 and 3 bytes, so their characters end at 3, 5
    // and 8. The family ends at 11; U+0600 (2 bytes) joins the "a" after it, and together they end
    // at 14. CR LF counts as one character, so "ab\r\n" ends at 1, 2 and 4. The offsets belong to
    // the text as given, not to its decomposed form.
    const std::vector<Case> cases = {
        {"", "", {}, true},
        {"ab\r\n", "ab\r\n", {1, 2, 4}, true},
        {eAcute + "x", eCombining + "x", {2, 3}},
        {"x\u0301\u0323", "x\u0323\u0301", {5}},  // marks put in canonical order
        {kelvin + greekQuestionMark + greekVaria, "K;`", {3, 5, 8}},
        {angstrom, aCombiningRing, {3}},
        {hangulGA + hangulGAJamo, hangulGAJamo + hangulGAJamo, {3, 9}},
        {flagFR + flagDE, flagFR + flagDE, {8, 16}},
        {family + arabicNumberSign + "a", family + arabicNumberSign + "a", {11, 14}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decomposedStringWithCanonicalMapping(c.text), c.decomposed)
            << PrintToString(c.text);
        EXPECT_EQ(canBeConvertedToASCII(c.text), c.ascii) << PrintToString(c.text);
        ComposedCharacterSequences characters(c.text);
        std::vector<std::size_t> ends;
        // Each step starts where the last character ended, so the walk finishes only if
        // endOfCharacter returns an offset beyond the one it was given. For an empty text the body
        // does not run and the list stays empty.
        for (std::size_t at = 0; at < c.text.size(); at = ends.back()) {
            EXPECT_TRUE(characters.isBoundary(at));
            ends.push_back(characters.endOfCharacter(at));
        }
        EXPECT_EQ(ends, c.ends) << PrintToString(c.text);
        // Offset 1 is a boundary only if the first character is one byte long. In the other texts
        // it falls inside a character, often inside a single code point, and must be denied.
        // Shorter texts are left out, because 1 would not be an inner offset there.
        if (c.text.size() > 1) {
            EXPECT_EQ(characters.isBoundary(1), c.ends.front() == 1) << PrintToString(c.text);
        }
    }
}

TEST(StringWithData, DecodesWellFormedUTF8Only) {
    // Valid bytes must come back unchanged. That includes a leading byte-order mark, which is
    // neither stripped nor refused. An empty input gives an empty text, which is not the same as
    // no result.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"\xEF\xBB\xBFwith a byte-order mark", true},
        {"\U0001F600 and \u00E9", true},
        {"caf\xE9", false},           // Latin-1
        {"\xC0\xAF", false},          // an overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xE2\x82", false},          // cut short
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
    };
    for (const auto& [bytes, valid] : cases) {
        // The optional tells a refusal from an empty text: both would look alike if the function
        // returned a plain string.
        EXPECT_EQ(stringWithData(Data::fromText(bytes)),
                  valid ? std::optional(bytes) : std::nullopt)
            << PrintToString(bytes);
    }
}

TEST(StringWithContentsOfURL, ReadsAWholeRegularUTF8FileAndExplainsEveryRefusal) {
    fixture::TemporaryFolder folder;
    const std::string large(300'000, 'x');
    fixture::writeFile(folder / "large.txt", large);
    fixture::writeFile(folder / "latin1.txt", "caf\xE9");
    // Without the pipe, the row for it would meet a missing file and get another error code, so
    // the test stops if it cannot be made.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    // Sparse, and larger than this machine's memory: it can never be held.
    const auto memory = static_cast<std::uintmax_t>(sysconf(_SC_PHYS_PAGES)) *
                        static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
    // The file is created empty and then stretched to twice the physical memory. Growing it this
    // way writes no content, so it needs hardly any disk space where the file system supports
    // sparse files.
    fixture::writeFile(folder / "huge.txt", "");
    std::filesystem::resize_file(folder / "huge.txt", memory * 2);
    // Reading through the link must give the target's content: the rule about regular files
    // applies to what the link leads to, not to the link itself.
    std::filesystem::create_symlink(folder / "large.txt", folder / "link");

    NSError error;
    EXPECT_EQ(stringWithContentsOfURL(URL::fileURLWithPath(folder / "large.txt"), &error), large);
    // The error argument can be left out here too.
    EXPECT_EQ(stringWithContentsOfURL(URL::fileURLWithPath(folder / "link")), large);

    struct Case {
        std::string name;
        URL url;
        std::string domain;
        long code;
    };
    // Two domains are expected: Cocoa codes when the bytes are not UTF-8 or the URL is not a file
    // URL, and POSIX codes when the file itself is the obstacle. A folder and a pipe share EINVAL,
    // as neither is a regular file. The huge file has to be refused with ENOMEM and not end the
    // process.
    const std::vector<Case> refusals = {
        {"not UTF-8", URL::fileURLWithPath(folder / "latin1.txt"), "NSCocoaErrorDomain", 261},
        {"not a file URL", *URL::URLWithString("https://example.com/a.txt"), "NSCocoaErrorDomain",
         262},
        {"missing", URL::fileURLWithPath(folder / "missing"), "NSPOSIXErrorDomain", ENOENT},
        {"a folder", URL::fileURLWithPath(folder.path().string(), true), "NSPOSIXErrorDomain",
         EINVAL},
        // A pipe without a writer would block a plain open forever.
        {"a named pipe", URL::fileURLWithPath(folder / "pipe"), "NSPOSIXErrorDomain", EINVAL},
        {"larger than memory", URL::fileURLWithPath(folder / "huge.txt"), "NSPOSIXErrorDomain",
         ENOMEM},
    };
    for (const auto& c : refusals) {
        // Declared inside the loop, so that each row proves that its own call filled in the
        // domain, code and description.
        NSError refusal;
        EXPECT_EQ(stringWithContentsOfURL(c.url, &refusal), std::nullopt) << c.name;
        EXPECT_EQ(refusal.domain, c.domain) << c.name;
        EXPECT_EQ(refusal.code, c.code) << c.name;
        EXPECT_FALSE(refusal.localizedDescription.empty()) << c.name;
    }
}

}  // namespace
