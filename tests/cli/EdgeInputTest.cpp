// The built jotflare-share program at the edges of its input, run as a script would run it: texts
// of 64 MiB, a hundred thousand providers, nesting a million levels deep, bytes that are not UTF-8,
// URLs of a million characters and file names of every awkward kind. Each ends either in one line
// that names the fault or in a complete share, never in a crash, a hang or a lost file. The inputs
// are made here, by the tests.

#include "tests/cli/Program.h"
#include "tests/support/Fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;
using program::kShareFolderName;
using program::lines;
using program::Outcome;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// `text`, which must be UTF-8, as a JSON string.
std::string quoted(const std::string& text) {
    return json(text).dump();
}

// A provider of one type whose item is the value {kind: value}, `value` being JSON text.
std::string provider(const std::string& type, const std::string& kind, const std::string& value) {
    return R"({"types": [)" + quoted(type) + R"(], "items": {)" + quoted(type) + ": {" +
           quoted(kind) + ": " + value + "}}}";
}

// A manifest of one item with these attachments.
std::string manifestOf(const std::vector<std::string>& providers) {
    std::string manifest = R"({"items": [{"attachments": [)";
    for (std::size_t i = 0; i < providers.size(); ++i) {
        manifest += (i == 0 ? "" : ", ") + providers[i];
    }
    return manifest + "]}]}";
}

// `inner` inside `depth` pairs of `open` and `close`.
std::string nested(std::size_t depth, std::string_view open, std::string_view close,
                   std::string_view inner) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            bits = bits << 8 | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            text += j <= n ? kDigits[(bits >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return text;
}

std::size_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

// Words in and outside ASCII, quotes and backslashes, and the gaps between them, with the body of
// the JSON string that holds each.
struct Piece {
    std::string_view text;
    std::string_view inJSON;
};
constexpr Piece kWords[] = {
    {"note", "note"},
    {"\xC3\x9C"
     "berblick",
     "\xC3\x9C"
     "berblick"},                                                                      // Überblick
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},  // 日本語
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                                          // an emoji
    {"\"quoted\"", "\\\"quoted\\\""},
    {"back\\slash", "back\\\\slash"},
    {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},  // "été", its first letter decomposed
};
constexpr Piece kGaps[] = {
    {" ", " "}, {"\n", "\\n"}, {"\t", "\\t"}, {"\n\n", "\\n\\n"}, {", ", ", "}};

// The size of the large text: 64 MiB, or 16 MiB under AddressSanitizer, whose run takes minutes
// over 64 MiB and finds in 16 what it would find in 64 (every buffer past its first growths).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kLargeText = 16 * kMiB;
#else
constexpr std::size_t kLargeText = 64 * kMiB;
#endif

// A text of kLargeText and a little more, with no white space at either end, so that a share
// holds it unchanged; and the body of the JSON string that holds it.
struct LargeText {
    std::string text;
    std::string inJSON;
};

LargeText largeText() {
    LargeText large;
    large.text.reserve(kLargeText + 64);
    large.inJSON.reserve(kLargeText + kLargeText / 8);
    std::uint32_t state = 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    const auto add = [&large](const Piece& piece) {
        large.text += piece.text;
        large.inJSON += piece.inJSON;
    };
    add(kWords[0]);
    while (large.text.size() < kLargeText) {
        add(kGaps[next() % std::size(kGaps)]);
        add(kWords[next() % std::size(kWords)]);
    }
    return large;
}

class EdgeInputTest : public program::ProgramTest {
  protected:
    // Shares what `manifest` holds, from a file of the fixture, with the log on standard error.
    Outcome shareManifest(const std::string& manifest) {
        fixture::writeFile(folder / "manifest.json", manifest);
        return share({"--items", folder / "manifest.json"});
    }

    // Shares what `arguments` make, with the log on standard error, into an empty mailbox.
    Outcome share(const std::vector<std::string>& arguments) {
        forgetShare();
        std::vector<std::string> words = {"--log", "stderr", "--opener", opener};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return run(words);
    }

    // The one share that a completed request posted, or an empty post after a failure.
    Post posted(const Outcome& outcome) {
        expectCompleted(outcome);
        auto found = posts();
        if (found.size() != 1) {
            ADD_FAILURE() << found.size() << " shares posted; the log: " << outcome.errors;
            return {};
        }
        EXPECT_THAT(found[0].name, testing::MatchesRegex(kShareFolderName));
        return std::move(found[0]);
    }

    // A refused input: status 2, the one line "jotflare-share: REASON", nothing shared and no
    // wake-up.
    void expectRefused(const Outcome& outcome, const std::string& reason) {
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.errors, "jotflare-share: " + reason + "\n");
        EXPECT_EQ(outcome.output, "");
        EXPECT_TRUE(posts().empty());
        EXPECT_FALSE(fs::exists(opened));
    }
};

// Compares share.json with `expected`; a mismatch shows only the start of each, since their texts
// run to megabytes here.
void expectShare(const json& share, const json& expected) {
    if (share != expected) {
        ADD_FAILURE() << "share.json: " << share.dump().substr(0, 400)
                      << "\nexpected:   " << expected.dump().substr(0, 400);
    }
}

// The last line of a log.
std::string lastLine(const std::string& log) {
    const auto all = lines(log);
    return all.empty() ? "" : all.back();
}

// The ways a manifest hands over a text, each a case of its own so that they can run side by side.
enum class TextForm { text, dataText, dataBase64, contentText };

class LargeTextTest : public EdgeInputTest, public testing::WithParamInterface<TextForm> {};

TEST_P(LargeTextTest, ALargeTextArrivesWhole) {
    const LargeText large = largeText();
    const std::string inJSON = "\"" + large.inJSON + "\"";
    std::string manifest;
    std::vector<std::string> log = {"info: Shared item types: public.plain-text"};
    switch (GetParam()) {
        case TextForm::text:
            manifest = manifestOf({provider("public.plain-text", "text", inJSON)});
            break;
        case TextForm::dataText:
            manifest = manifestOf({provider("public.plain-text", "dataText", inJSON)});
            break;
        case TextForm::dataBase64:
            manifest = manifestOf(
                {provider("public.plain-text", "dataBase64", quoted(base64(large.text)))});
            break;
        case TextForm::contentText:
            manifest = R"({"items": [{"contentText": )" + inJSON + "}]}";
            log.clear();
            break;
    }
    log.push_back("info: Shared items posted: 0 link(s), 0 of 0 file(s), text true");

    const Outcome outcome = shareManifest(manifest);
    EXPECT_EQ(lines(outcome.errors), log);
    const Post post = posted(outcome);
    const std::string text = post.share.value("text", "");
    EXPECT_EQ(text.size(), large.text.size());
    EXPECT_EQ(hashOf(text), hashOf(large.text));
    EXPECT_EQ(post.share.value("links", json()), json::array());
    EXPECT_EQ(post.share.value("folders", -1), 0);
    EXPECT_TRUE(post.files.empty());
}

const char* nameOf(TextForm form) {
    switch (form) {
        case TextForm::text:
            return "Text";
        case TextForm::dataText:
            return "DataText";
        case TextForm::dataBase64:
            return "DataBase64";
        case TextForm::contentText:
            return "ContentText";
    }
    return "?";
}

void PrintTo(TextForm form, std::ostream* out) {
    *out << nameOf(form);
}

INSTANTIATE_TEST_SUITE_P(EdgeInputTest, LargeTextTest,
                         testing::Values(TextForm::text, TextForm::dataText, TextForm::dataBase64,
                                         TextForm::contentText),
                         [](const testing::TestParamInfo<TextForm>& info) {
                             return std::string(nameOf(info.param));
                         });

// Texts, links, texts that are links and links given twice, as a reading list of 100,000
// entries might hand them over: each link once, in the order it came first, and the texts joined
// as paragraphs with the addresses taken out. A text equal to an address written with other code
// points (a Kelvin sign for a K) is that address too.
TEST_F(EdgeInputTest, AHundredThousandProvidersMakeOneShareWithEachLinkOnce) {
    constexpr int kProviders = 100'000;
    const auto numbered = [](const char* pattern, int n) {
        char text[64];
        std::snprintf(text, sizeof text, pattern, n);
        return std::string(text);
    };
    const auto address = [&numbered](int n) { return numbered("https://example.com/%06d", n); };
    std::vector<std::string> providers;
    std::vector<std::string> paragraphs;
    json links = json::array();
    for (int k = 0; k < kProviders; ++k) {
        const int n = k / 4;
        switch (k % 4) {
            case 0: {
                // Every thousandth note names its link, whose address leaves the text at the end.
                const std::string note = numbered("note %06d", n);
                const bool namesLink = n % 1000 == 0;
                providers.push_back(
                    provider("public.plain-text", "text",
                             quoted(namesLink ? note + " at " + address(n) : note)));
                paragraphs.push_back(namesLink ? note + " at" : note);
                break;
            }
            case 1:
                providers.push_back(provider("public.url", "url", quoted(address(n))));
                links.push_back({{"url", address(n)}});
                break;
            case 2:
                providers.push_back(provider("public.plain-text", "text", quoted(address(n))));
                break;
            case 3:
                providers.push_back(provider("public.url", "url", quoted(address(n / 2))));
                break;
        }
    }
    providers.push_back(provider("public.url", "url", quoted("https://example.com/K")));
    providers.push_back(
        provider("public.plain-text", "text", quoted("https://example.com/\xE2\x84\xAA")));
    links.push_back({{"url", "https://example.com/K"}});
    std::string text;
    for (const auto& paragraph : paragraphs) {
        text += (text.empty() ? "" : "\n\n") + paragraph;
    }

    const Outcome outcome = shareManifest(manifestOf(providers));
    EXPECT_EQ(lastLine(outcome.errors),
              "info: Shared items posted: 25001 link(s), 0 of 0 file(s), text true");
    const Post post = posted(outcome);
    expectShare(post.share, {{"text", text}, {"links", links}, {"folders", 0}});
}

// The place that a reason names for the one attachment of a manifest of one item.
const std::string kAttachment = "items[0].attachments[0]";
const std::string kPropertyList = kAttachment + ".items[key #1]";

// JSON nested far deeper than anything a share sheet hands over, in every part of a manifest:
// refused with one line as soon as the parser reaches the limit, before the levels cost memory.
TEST_F(EdgeInputTest, RefusesJSONNestedAMillionLevelsDeepAtOnce) {
    constexpr std::size_t kDeep = 100'000;
    constexpr std::size_t kDeepest = 1'000'000;
    const auto dictionary = [](std::size_t depth) {
        return provider("com.apple.property-list", "dictionary",
                        nested(depth, R"({"k": )", "}", "{}"));
    };
    const auto arrays = [](std::size_t depth) { return nested(depth, "[", "]", ""); };
    const auto objects = [](std::size_t depth) { return nested(depth, R"({"a": )", "}", "1"); };
    struct Case {
        const char* name;
        std::string manifest;
    };
    const std::vector<Case> cases = {
        {"a dictionary value", manifestOf({dictionary(kDeep)})},
        {"a dictionary value a million deep", manifestOf({dictionary(kDeepest)})},
        {"arrays in a dictionary value",
         manifestOf({provider("com.apple.property-list", "dictionary",
                              R"({"a": )" + arrays(kDeep) + "}")})},
        {"the whole manifest", arrays(kDeepest)},
        {"arrays never closed", std::string(kDeepest, '[')},
        {"an unknown member", R"({"items": [], "x": )" + arrays(kDeepest) + "}"},
        {"an item", R"({"items": [)" + arrays(kDeep) + "]}"},
        {"content text", R"({"items": [{"contentText": )" + objects(kDeep) + "}]}"},
        {"an attachment", manifestOf({arrays(kDeep)})},
        {"a type", manifestOf({R"({"types": [)" + arrays(kDeep) + "]}"})},
        {"a text value", manifestOf({provider("public.plain-text", "text", objects(kDeep))})},
        {"an other value", manifestOf({provider("t", "other", arrays(kDeep))})},
        {"a suggested name",
         manifestOf({R"({"types": ["public.png"], "suggestedName": )" + arrays(kDeep) + "}"})},
        {"a file representation",
         manifestOf({R"({"types": ["public.png"], "fileRepresentations": {"public.png": )" +
                     objects(kDeep) + "}}"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(shareManifest(c.manifest), "manifest: nested more than 512 levels deep");
    }
}

// A page's results dictionary with `levels` dictionaries nested below the results, each under a
// key of `keySize` bytes.
std::string deepPage(std::size_t levels, std::size_t keySize) {
    const std::string key = quoted(std::string(keySize, 'k'));
    const std::string results = R"({"url": "https://example.com/deep", "title": "Deep", "deep": )" +
                                nested(levels, "{" + key + ": ", "}", "{}") + "}";
    return manifestOf(
        {provider("com.apple.property-list", "dictionary",
                  R"({"NSExtensionJavaScriptPreprocessingResultsKey": )" + results + "}")});
}

// The reader takes property lists up to 256 levels below the value, far more than any page
// script produces. Long keys at every level cost what they take in the manifest, not the
// square of it: the name of a place is only made for a reason, and the reason for nesting names the
// value rather than each of its levels.
TEST_F(EdgeInputTest, TakesPropertyListsUpToTheirDepthLimitWithoutGrowingWithTheirPaths) {
    const json page = {{"text", ""},
                       {"links", {{{"url", "https://example.com/deep"}, {"title", "Deep"}}}},
                       {"folders", 0}};
    // The value is level 0, the results level 1 and their "deep" member level 2, so the innermost
    // of 254 dictionaries below the results is at level 256.
    const Outcome deepest = shareManifest(deepPage(254, 1));
    expectShare(posted(deepest).share, page);
    expectRefused(shareManifest(deepPage(255, 1)),
                  kPropertyList + ".dictionary: nested too deeply");

    // Keys of 64 KiB: 16 MiB of them, and 2 GiB in the paths of all their places.
    expectShare(posted(shareManifest(deepPage(250, 64 * 1024))).share, page);
    expectRefused(shareManifest(deepPage(300, 64 * 1024)),
                  kPropertyList + ".dictionary: nested too deeply");
}

// Text that is not UTF-8 never reaches the share: in the manifest it is no JSON, as data offered
// as text it is no text, and on the command line it is refused where it stands.
TEST_F(EdgeInputTest, RefusesTextThatIsNotUTF8WhereItEnters) {
    expectRefused(shareManifest("{\"items\": [{\"contentText\": \"caf\xFF\"}]}"),
                  "manifest: not JSON: parse error at line 1, column 32: syntax error while "
                  "parsing value - invalid string: ill-formed UTF-8 byte");

    const Outcome data = shareManifest(
        manifestOf({provider("public.plain-text", "dataBase64", quoted(base64("caf\xFF \xC0\xAF"))),
                    provider("public.plain-text", "text", quoted("kept"))}));
    EXPECT_EQ(lines(data.errors),
              (std::vector<std::string>{
                  "info: Shared item types: public.plain-text",
                  "info: Shared item types: public.plain-text",
                  "info: Shared items posted: 0 link(s), 0 of 0 file(s), text true"}));
    expectShare(posted(data).share, {{"text", "kept"}, {"links", json::array()}, {"folders", 0}});

    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"--text", "caf\xFF"}, "--text: not valid UTF-8"},
        {{"--text=\xF4\x90\x80\x80"}, "--text: not valid UTF-8"},  // past U+10FFFF
        {{"--url", "https://example.com/\xFF"}, "--url: not valid UTF-8"},
        {{"--page", "https://example.com/caf\xC3"}, "--page: not valid UTF-8"},
        {{"--page", "https://example.com/", "--title", "\xC0\xAF"}, "--title: not valid UTF-8"},
        {{"--page", "https://example.com/", "--selection", "\xED\xA0\x80"},
         "--selection: not valid UTF-8"},  // a surrogate
        {{"--content-text", "\xFF"}, "--content-text: not valid UTF-8"},
        {{"--", "https://example.com/\xFF"},
         "\"https://example.com/\xEF\xBF\xBD\": not valid UTF-8"},
        {{"--", "no such \xFF"}, "\"no such \xEF\xBF\xBD\": not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        expectRefused(share(c.arguments), c.reason);
    }
}

// A link of a million characters stays one link, whole, whichever way it comes. The kernel limits
// one command-line argument to 32 pages, so there the link is as long as an argument can hold.
TEST_F(EdgeInputTest, KeepsURLsOfAMillionCharactersWhole) {
    const auto longURL = [](std::size_t size) {
        const std::string start = "https://example.com/";
        return start + std::string(size - start.size(), 'a');
    };
    const std::string url = longURL(1'000'000);
    // Room for the NUL, and for "Read " and " now" around the link.
    const auto argumentLimit = 32 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) - 1;
    const std::string argumentURL = longURL(std::min<std::size_t>(1'000'000, argumentLimit - 9));
    const auto linkShare = [](const std::string& link, const std::string& text,
                              std::optional<std::string> title) {
        json object = {{"url", link}};
        if (title) {
            object["title"] = *title;
        }
        return json{{"text", text}, {"links", {object}}, {"folders", 0}};
    };
    const std::string page = R"({"NSExtensionJavaScriptPreprocessingResultsKey": {"url": )" +
                             quoted(url) + R"(, "title": "Long"}})";
    struct Case {
        const char* name;
        std::string manifest;  // or empty for `arguments`
        std::vector<std::string> arguments = {};
        json share;
    };
    const std::vector<Case> cases = {
        {"a URL",
         manifestOf({provider("public.url", "url", quoted(url))}),
         {},
         linkShare(url, "", std::nullopt)},
        {"a text that is a URL",
         manifestOf({provider("public.plain-text", "text", quoted(url))}),
         {},
         linkShare(url, "", std::nullopt)},
        {"a URL inside a text",
         manifestOf({provider("public.plain-text", "text", quoted("Read " + url + " now")),
                     provider("public.url", "url", quoted(url))}),
         {},
         linkShare(url, "Read  now", std::nullopt)},
        {"a page address",
         manifestOf({provider("com.apple.property-list", "dictionary", page)}),
         {},
         linkShare(url, "", "Long")},
        {"--url", "", {"--url", argumentURL}, linkShare(argumentURL, "", std::nullopt)},
        {"a positional URL", "", {argumentURL}, linkShare(argumentURL, "", std::nullopt)},
        {"--page",
         "",
         {"--page", argumentURL, "--title", "Long"},
         linkShare(argumentURL, "", "Long")},
        {"--text holding the URL",
         "",
         {"--text", "Read " + argumentURL + " now", argumentURL},
         linkShare(argumentURL, "Read  now", std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = c.manifest.empty() ? share(c.arguments) : shareManifest(c.manifest);
        expectShare(posted(outcome).share, c.share);
    }
}

// What a file in a share folder must hold: its bytes, with a NUL and bytes above 0x7f so that a
// copy made as text would show.
std::string contentOf(std::string_view name) {
    return std::string("content of ") + std::string(name) + std::string("\0\xFF", 2);
}

// Files whose names hold every awkward character, each handed over by its path, land whole
// under their own number with their names byte for byte; a link is shared for what it leads to;
// a fifo and a device are not copied and do not stop the share.
TEST_F(EdgeInputTest, CopiesFilesWithAwkwardNamesWholeUnderTheirOwnNumbers) {
    const fs::path root = folder.path() / "shared";
    // The first looks like an option, so it goes after --file; the others go after "--".
    const std::vector<std::string> names = {
        "--text",
        "with space.txt",
        "new\nline.txt",
        "tab\there.txt",
        "quote\"'s.txt",
        "back\\slash.txt",
        "-dash.txt",
        "-",
        "...",
        "..txt",
        "https:example.com",
        "share.json",
        "caf\xC3\xA9.txt",   // NFC
        "cafe\xCC\x81.txt",  // NFD: another file
        std::string(251, 'n') + ".txt",
        "not\xFF\xFEutf8.txt",
        "folder with\nline \"quoted\"/inside.txt",
        "one/same.txt",
        "two/same.txt",
        "sub/../through-dot-dot.txt",
    };
    fs::create_directories(root / "folder with\nline \"quoted\"");
    fs::create_directories(root / "one");
    fs::create_directories(root / "two");
    fs::create_directories(root / "sub");
    fs::create_directories(root / "album");
    for (const auto& name : names) {
        fixture::writeFile(root / name, contentOf(name));
    }
    fixture::writeFile(root / "empty.txt", "");
    fixture::writeFile(root / "target.txt", contentOf("target"));
    fixture::writeFile(root / "album/cover.png", contentOf("cover"));
    fs::create_symlink("target.txt", root / "link to file");
    fs::create_symlink("album", root / "link to folder");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);

    // The name as the copy has it, its content, or nothing for a folder and for a file that
    // cannot be copied, neither of which leaves its number in the share.
    struct Shared {
        std::string path;
        std::optional<std::string> copyName;
        std::string content;
    };
    std::vector<Shared> shared;
    for (const auto& name : names) {
        shared.push_back(
            {(root / name).string(), fs::path(name).filename().string(), contentOf(name)});
    }
    shared.push_back({(root / "empty.txt").string(), "empty.txt", ""});
    shared.push_back({(root / "link to file").string(), "target.txt", contentOf("target")});
    shared.push_back({(root / "link to folder").string(), std::nullopt, ""});
    shared.push_back({(root / "fifo").string(), std::nullopt, ""});
    shared.push_back({"/dev/null", std::nullopt, ""});

    std::vector<std::string> arguments = {"--file", shared[0].path, "--"};
    std::map<std::string, std::string> expected = {{"files", "<folder>"}};
    long copied = 0;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        if (i > 0) {
            arguments.push_back(shared[i].path);
        }
        const std::string number = "files/" + std::to_string(i);
        if (shared[i].copyName) {
            expected[number] = "<folder>";
            expected[number + "/" + *shared[i].copyName] = shared[i].content;
            ++copied;
        }
    }

    const Outcome outcome = share(arguments);
    EXPECT_EQ(lastLine(outcome.errors), "info: Shared items posted: 0 link(s), " +
                                            std::to_string(copied) + " of " +
                                            std::to_string(shared.size()) + " file(s), text false");
    const Post post = posted(outcome);
    expectShare(post.share, {{"text", ""}, {"links", json::array()}, {"folders", 1}});
    EXPECT_EQ(post.files, expected);
}

// The same through a manifest: file URLs of awkward names, links and things that are not files,
// and file representations under suggested names from another application, which must name one
// file of the share folder and fit in a file name.
TEST_F(EdgeInputTest, CopiesFilesOfAManifestUnderCleanedNamesThatFit) {
    const fs::path root = folder.path() / "shared";
    fs::create_directories(root);
    const std::string longName = std::string(251, 'n') + ".txt";
    for (const std::string name : {"new\nline.txt", "cafe\xCC\x81.txt", "photo.png"}) {
        fixture::writeFile(root / name, contentOf(name));
    }
    fixture::writeFile(root / longName, contentOf(longName));
    fixture::writeFile(root / "target.txt", contentOf("target"));
    fs::create_symlink(root / "target.txt", root / "link");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string provider;
        std::optional<std::string> copyName;  // nothing: not copied, and no number left
        std::string content;
    };
    const auto fileURL = [](const std::string& path) {
        return provider("public.file-url", "fileURL", quoted(path));
    };
    const auto representation = [](const std::string& suggestedName, const std::string& path) {
        return R"({"types": ["public.png"], "suggestedName": )" + quoted(suggestedName) +
               R"(, "fileRepresentations": {"public.png": {"path": )" + quoted(path) + "}}}";
    };
    const std::string photo = (root / "photo.png").string();
    const std::string photoContent = contentOf("photo.png");
    const std::string longSuggestedName(400, 'x');
    std::string twoByteLetters;
    for (int i = 0; i < 200; ++i) {
        twoByteLetters += "\xC3\xA9";
    }
    const std::vector<Case> cases = {
        {fileURL((root / "new\nline.txt").string()), "new\nline.txt", contentOf("new\nline.txt")},
        {fileURL((root / "cafe\xCC\x81.txt").string()), "cafe\xCC\x81.txt",
         contentOf("cafe\xCC\x81.txt")},
        {fileURL((root / longName).string()), longName, contentOf(longName)},
        {fileURL((root / "link").string()), "target.txt", contentOf("target")},
        {fileURL((root / "fifo").string()), std::nullopt, ""},
        {fileURL("/dev/zero"), std::nullopt, ""},
        {representation("a/b:c", photo), "a-b-c.png", photoContent},
        {representation("..", photo), "File.png", photoContent},
        {representation("line\nbreak", photo), "line\nbreak.png", photoContent},
        {representation("share.json", photo), "share.json.png", photoContent},
        {representation("-x", photo), "-x.png", photoContent},
        // Cut to leave room for ".png" in 255 bytes, at the start of a character.
        {representation(longSuggestedName, photo), std::string(251, 'x') + ".png", photoContent},
        {representation(twoByteLetters, photo), twoByteLetters.substr(0, 250) + ".png",
         photoContent},
        {representation("Pipe", (root / "fifo").string()), std::nullopt, ""},
        {representation("Zeros", "/dev/zero"), std::nullopt, ""},
    };
    std::vector<std::string> providers;
    std::map<std::string, std::string> expected = {{"files", "<folder>"}};
    long copied = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        providers.push_back(cases[i].provider);
        const std::string number = "files/" + std::to_string(i);
        if (cases[i].copyName) {
            expected[number] = "<folder>";
            expected[number + "/" + *cases[i].copyName] = cases[i].content;
            ++copied;
        }
    }

    const Outcome outcome = shareManifest(manifestOf(providers));
    EXPECT_EQ(lastLine(outcome.errors), "info: Shared items posted: 0 link(s), " +
                                            std::to_string(copied) + " of " +
                                            std::to_string(cases.size()) + " file(s), text false");
    const Post post = posted(outcome);
    expectShare(post.share, {{"text", ""}, {"links", json::array()}, {"folders", 0}});
    EXPECT_EQ(post.files, expected);
}

// A text provider whose text is a file that never ends or never opens for a writer is no text; a
// manifest that is not JSON is refused at its first fault, also when it never ends (the parser
// takes a NUL for the end of its input).
TEST_F(EdgeInputTest, NeitherAFifoNorADeviceStopsTheShare) {
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    const Outcome outcome =
        shareManifest(manifestOf({provider("public.plain-text", "fileURL", quoted(folder / "fifo")),
                                  provider("public.plain-text", "fileURL", quoted("/dev/zero")),
                                  provider("public.plain-text", "text", quoted("kept"))}));
    expectShare(posted(outcome).share,
                {{"text", "kept"}, {"links", json::array()}, {"folders", 0}});

    // The device is read only as far as its first byte, which is no end of input.
    expectRefused(share({"--items", "/dev/zero"}), "manifest: not JSON: a NUL byte at byte 1");
}

// A manifest without end on standard input ends in one line that says so, not in an internal
// fault: the program is given less memory than the manifest takes to hold.
TEST_F(EdgeInputTest, AManifestWithoutEndIsRefusedAsTooLargeForMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run time needs more address space than the limit leaves";
#endif
    launcher = {
        "/bin/sh", "-c",
        "ulimit -v 262144 || exit 99\n"
        "{ printf '{\"items\": [{\"contentText\": \"'; yes abcdefghijklmnop | tr -d '\\n'; }"
        " | \"$0\" \"$@\""};
    expectRefused(share({"--items", "-"}), "the manifest does not fit in memory");
}

// A file that cannot be read is counted and not copied; the rest of the share goes on.
TEST_F(EdgeInputTest, AnUnreadableFileDoesNotStopTheOthers) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads a file of mode 000";
    }
    fixture::writeFile(folder / "unreadable.txt", "secret");
    fixture::writeFile(folder / "readable.txt", "open");
    fs::permissions(folder / "unreadable.txt", fs::perms::none);
    const Outcome outcome = share({folder / "unreadable.txt", folder / "readable.txt"});
    EXPECT_EQ(lastLine(outcome.errors),
              "info: Shared items posted: 0 link(s), 1 of 2 file(s), text false");
    const Post post = posted(outcome);
    EXPECT_EQ(post.files, (std::map<std::string, std::string>{{"files", "<folder>"},
                                                              {"files/1", "<folder>"},
                                                              {"files/1/readable.txt", "open"}}));
}

// Taking the addresses out of the text needs memory in proportion to the addresses, with a small
// constant: two links of a million varied characters post under a limit of about 1 GB of address
// space, well above what they and the program take but not room for a table per character.
TEST_F(EdgeInputTest, TakesMillionCharacterAddressesOutUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run time needs more address space than the limit leaves";
#endif
    const auto variedURL = [](std::uint32_t seed) {
        const std::string_view unreserved =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
        std::string url = "https://example.com/";
        while (url.size() < 1'000'000) {
            seed = seed * 1103515245 + 12345;
            url += unreserved[(seed >> 16) % unreserved.size()];
        }
        return url;
    };
    const std::string first = variedURL(1);
    const std::string second = variedURL(2);
    launcher = {"/bin/sh", "-c", "ulimit -v 1000000 || exit 99\nexec \"$0\" \"$@\""};
    const Outcome outcome = shareManifest(manifestOf({
        provider("public.plain-text", "text", quoted("x " + second.substr(0, 40) + " " + second)),
        provider("public.url", "url", quoted(first)),
        provider("public.url", "url", quoted(second)),
    }));
    expectShare(posted(outcome).share, {{"text", "x " + second.substr(0, 40)},
                                        {"links", {{{"url", first}}, {{"url", second}}}},
                                        {"folders", 0}});
}

}  // namespace
