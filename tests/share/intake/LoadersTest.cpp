/*
 * Checks how ShareItems turns what an item provider hands over into page info, text or a URL, and
 * how it tells a file by its registered types. A test walks a table of items and expected answers,
 * giving each row a provider of its own; the loaders run through fixture::runOnMain and their
 * finished results are compared. For page info and text the provider's log is compared as well, so
 * a needless load fails even a row whose value is right.
 */
#include "share/ShareItems.h"
#include "tests/support/Doubles.h"
#include "tests/support/Fixture.h"
#include "tests/support/RunOnMain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include <string>
#include <vector>

namespace {

using testing::PrintToString;

using doubles::TestProvider;

// The item is filed under the one type the provider registers, so a loader that asks for that type
// meets the row's value or error.
std::shared_ptr<TestProvider> providerOf(const std::string& type, TestProvider::Item item) {
    auto provider = std::make_shared<TestProvider>();
    provider->types = {type};
    provider->items.emplace(type, std::move(item));
    return provider;
}

// "nothing" stands for no page at all, as against a page without members, which reads "url absent,
// title absent, selection absent". The quotes keep an empty title apart from a missing one and
// show blanks at the ends.
std::string describe(const std::optional<PageInfo>& page) {
    if (!page) {
        return "nothing";
    }
    const auto text = [](const std::optional<std::string>& member) {
        return member ? "\"" + *member + "\"" : std::string("absent");
    };
    return "url " + (page->url ? page->url->absoluteString() : "absent") + ", title " +
           text(page->title) + ", selection " + text(page->selection);
}

// A property-list item that holds `results` as the page script's results.
NSSecureCoding pageItem(PropertyList results) {
    return PropertyListDictionary{
        {std::string(NSExtensionJavaScriptPreprocessingResultsKey), std::move(results)}};
}

// Damage is judged member by member: a url that does not parse is absent while title and selection
// survive. Without a dictionary of results there is no page. The selection is trimmed and counts
// as absent when nothing is left; the title stays as it came, even empty. Keys match by exact
// case, so "URL" is not read.
TEST(LoadPageInfo, ReadsTheThreeTextKeysOfThePageResults) {
    struct Case {
        std::string name;
        TestProvider::Item item;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"all three",
         pageItem(PropertyListDictionary{{"url", "https://example.com/a"},
                                         {"title", "A page"},
                                         {"selection", " \n Some words \t\n"}}),
         "url https://example.com/a, title \"A page\", selection \"Some words\""},
        {"none of the keys", pageItem(PropertyListDictionary{{"URL", "https://example.com"}}),
         "url absent, title absent, selection absent"},
        {"selection of white space alone",
         pageItem(PropertyListDictionary{{"selection", " \t\r\n\u2028\u00A0"}}),
         "url absent, title absent, selection absent"},
        {"empty title and a title with blanks kept",
         pageItem(PropertyListDictionary{{"title", ""}, {"selection", "  x  "}}),
         "url absent, title \"\", selection \"x\""},
        {"title untrimmed", pageItem(PropertyListDictionary{{"title", "  Padded \n"}}),
         "url absent, title \"  Padded \n\", selection absent"},
        {"url of another kind",
         pageItem(
             PropertyListDictionary{{"url", std::int64_t{7}}, {"title", "T"}, {"selection", "S"}}),
         "url absent, title \"T\", selection \"S\""},
        {"url that does not parse, and a selection of another kind",
         pageItem(PropertyListDictionary{
             {"url", "https://example.com/a b"}, {"title", "T"}, {"selection", true}}),
         "url absent, title \"T\", selection absent"},
        {"url kept as written", pageItem(PropertyListDictionary{{"url", "HTTP://Example.COM/%7e"}}),
         "url HTTP://Example.COM/%7e, title absent, selection absent"},
        {"url with blanks around it",
         pageItem(PropertyListDictionary{{"url", " https://a.example "}}),
         "url absent, title absent, selection absent"},
        {"dictionary without the results", NSSecureCoding(PropertyListDictionary{{"url", "x"}}),
         "nothing"},
        {"results that are not a dictionary", pageItem(PropertyList("https://example.com")),
         "nothing"},
        {"item that is not a dictionary", NSSecureCoding(std::string("https://example.com")),
         "nothing"},
        {"failed load", NSError{"NSItemProviderErrorDomain", -1000, "gone"}, "nothing"},
    };
    for (const auto& c : cases) {
        auto provider = providerOf("com.apple.property-list", c.item);
        EXPECT_EQ(describe(fixture::runOnMain(ShareItems::loadPageInfo(provider))), c.expected)
            << c.name;
        // The whole log is compared, so a second load or one of another type fails the row, and a
        // failed load must not be tried again.
        EXPECT_EQ(provider->questions(), std::vector<std::string>{"load com.apple.property-list"})
            << c.name << ": one item load, made on the general executor";
    }
}

// Decoding is strict: bytes that are not UTF-8 give no text, not a text with replacement
// characters. Empty text is still text and comes back as "", not nullopt. An error outweighs an
// item that comes with it.
TEST(LoadString, TakesTextAsItIsAndDecodesDataAndFilesAsUTF8) {
    fixture::TemporaryFolder folder;
    fixture::writeFile(folder / "note.txt", "first line\nsecond \u00E9\n");
    // The byte E9 is a whole letter in Latin-1, but in UTF-8 it opens a three-byte sequence, which
    // here breaks off at the end of the file.
    fixture::writeFile(folder / "latin1.txt", "caf\xE9");
    // Sparse, and larger than this machine's memory.
    fixture::writeFile(folder / "huge.txt", "");
    // Pages times page size, doubled: a machine with 16 GiB gets a file of 32 GiB. Only the length
    // is set, nothing is written. The casts come before the multiplication so that it is done in
    // the wider type.
    std::filesystem::resize_file(folder / "huge.txt",
                                 static_cast<std::uintmax_t>(sysconf(_SC_PHYS_PAGES)) *
                                     static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE)) * 2);
    // Only builds a path, so it serves missing.txt too, which is not written above.
    const auto fileURL = [&folder](const char* name) {
        return NSSecureCoding(URL::fileURLWithPath(folder / name));
    };
    struct Case {
        std::string name;
        TestProvider::Item item;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"text", NSSecureCoding(std::string("  as it is \n")), "  as it is \n"},
        {"empty text", NSSecureCoding(std::string()), ""},
        {"attributed text", NSSecureCoding(NSAttributedString{"plain part"}), "plain part"},
        {"UTF-8 data", NSSecureCoding(Data::fromText("d\u00E9j\u00E0")), "d\u00E9j\u00E0"},
        {"data that is not UTF-8", NSSecureCoding(Data::fromText("caf\xE9")), std::nullopt},
        {"file URL of a UTF-8 file", fileURL("note.txt"), "first line\nsecond \u00E9\n"},
        {"file URL of a file that is not UTF-8", fileURL("latin1.txt"), std::nullopt},
        {"file URL of a missing file", fileURL("missing.txt"), std::nullopt},
        {"file URL of a file that cannot be held in memory", fileURL("huge.txt"), std::nullopt},
        {"file URL of a folder", NSSecureCoding(URL::fileURLWithPath(folder.path().string(), true)),
         std::nullopt},
        {"web URL", NSSecureCoding(*URL::URLWithString("https://example.com/a.txt")), std::nullopt},
        {"dictionary", NSSecureCoding(PropertyListDictionary{}), std::nullopt},
        {"other object", NSSecureCoding(NSUnknownObject{}), std::nullopt},
        {"failed load", NSError{"NSItemProviderErrorDomain", -1000, "gone"}, std::nullopt},
        {"text that comes with an error",
         TestProvider::ItemAndError{std::string("text"),
                                    NSError{"NSItemProviderErrorDomain", -1000, "gone"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto provider = providerOf("public.plain-text", c.item);
        EXPECT_EQ(fixture::runOnMain(ShareItems::loadString(provider)), c.expected) << c.name;
        // A file URL row logs one load as well: the file's contents are not asked of the provider.
        EXPECT_EQ(provider->questions(), std::vector<std::string>{"load public.plain-text"})
            << c.name;
    }
}

// Types that carry no file are passed over, not taken as the answer: in the last row an undeclared
// type and public.url come before public.jpeg, and the result is true. A general type such as
// public.data does not count, and an empty list gives false.
TEST(IsFile, AnswersFromTheRegisteredTypesAloneAtTheFirstThatCarriesAFile) {
    struct Case {
        std::vector<std::string> types;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"com.example.undeclared"}, false},
        {{"dyn.ah62d4rv4ge80"}, true},
        {{"public.plain-text"}, true},
        {{"com.adobe.pdf"}, true},
        {{"public.zip-archive"}, true},
        {{"public.file-url"}, true},
        {{"public.url"}, false},
        {{"public.folder"}, false},
        {{"public.data"}, false},
        {{"com.apple.property-list"}, false},
        {{"com.example.undeclared", "public.url", "public.jpeg"}, true},
    };
    for (const auto& c : cases) {
        TestProvider provider;
        provider.types = c.types;
        EXPECT_EQ(ShareItems::isFile(provider), c.expected) << PrintToString(c.types);
        EXPECT_TRUE(provider.questions().empty()) << "isFile loads nothing";
    }
}

// Looser than the rule for web links: a URL item passes with any of these schemes, and the text
// http:example passes without a host. Attributed text is refused here, although loadString takes
// its plain part.
TEST(LoadURL, TakesAURLItemAsItIsAndParsesDataAndText) {
    // Dereferences the parse result unchecked, so it may be given only addresses that parse.
    const auto url = [](const char* text) { return *URL::URLWithString(text); };
    struct Case {
        std::string name;
        TestProvider::Item item;
        std::optional<std::string> expected;
    };
    // The data rows fail at different stages: "a b" is valid UTF-8 but does not parse because of
    // its space, while the byte FF cannot occur in UTF-8, so decoding already fails.
    const std::vector<Case> cases = {
        {"web URL", NSSecureCoding(url("https://example.com/a")), "https://example.com/a"},
        {"file URL", NSSecureCoding(url("file:///tmp/a.txt")), "file:///tmp/a.txt"},
        {"other scheme", NSSecureCoding(url("mailto:a@example.com")), "mailto:a@example.com"},
        {"data", NSSecureCoding(Data::fromText("https://example.com/d")), "https://example.com/d"},
        {"data, no URL", NSSecureCoding(Data::fromText("a b")), std::nullopt},
        {"data, not UTF-8", NSSecureCoding(Data::fromText("http://a/\xFF")), std::nullopt},
        {"data, empty", NSSecureCoding(Data{}), std::nullopt},
        {"text", NSSecureCoding(std::string("http:example")), "http:example"},
        {"text, untrimmed", NSSecureCoding(std::string(" https://example.com")), std::nullopt},
        {"attributed text", NSSecureCoding(NSAttributedString{"https://example.com"}),
         std::nullopt},
        {"dictionary", NSSecureCoding(PropertyListDictionary{}), std::nullopt},
        {"error", NSError{"NSItemProviderErrorDomain", -1000, "gone"}, std::nullopt},
        {"URL that comes with an error",
         TestProvider::ItemAndError{url("https://example.com/a"),
                                    NSError{"NSItemProviderErrorDomain", -1000, "gone"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<TestProvider>();
        provider->types = {"public.url"};
        provider->items.emplace("public.url", c.item);
        const auto loaded = fixture::runOnMain(ShareItems::loadURL(provider, UTType::url()));
        EXPECT_EQ(loaded ? std::optional(loaded->absoluteString()) : std::nullopt, c.expected)
            << c.name;
    }
}

}  // namespace
