/*
 * Drives URL and the free functions pathExtensionOf and lastPathComponentOf through tables of
 * inputs and expected results. Most tests start from one of two factories: URLWithString, which
 * gives nothing for text that is not a URI reference, and fileURLWithPath, which escapes a raw
 * path and returns a URL directly. The accessors are then compared with the table, and text built
 * by escaping or appending is often parsed again to show that both routes agree. The tests share
 * no state, except that the RelativeFileURL fixture changes the current folder of the whole
 * process while its test runs.
 */
#include <Foundation/URL.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Quotes a present value so that an empty string, shown as "", stays distinct from an absent one,
// shown as nothing. Comparing the shown forms also makes a failure message readable.
std::string show(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "nothing";
}

TEST(URLWithString, ParsesURIReferencesAndReadsSchemeAndHost) {
    struct Case {
        std::string text;
        std::optional<std::string> scheme;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases = {
        {"https://example.com/a", "https", "example.com"},
        {"HTTP://Example.COM", "HTTP", "Example.COM"},
        {"kemra://jot-flare", "kemra", "jot-flare"},
        {"http:example", "http", std::nullopt},
        {"http:///a", "http", std::nullopt},
        {"http://user:pw@h:8080/p?q=1#frag", "http", "h"},
        {"http://[::1]:80/x", "http", "::1"},
        {"mailto:someone@example.com", "mailto", std::nullopt},
        {"file:///tmp/a%20b.txt", "file", std::nullopt},
        {"urn:", "urn", std::nullopt},
        {"//host/path", std::nullopt, "host"},
        {"relative/path?x#y", std::nullopt, std::nullopt},
        {"#fragment", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = URL::URLWithString(c.text);
        // Stops the test on a refused text, because the lines below dereference the optional.
        ASSERT_TRUE(url.has_value()) << c.text;
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(show(url->scheme()), show(c.scheme)) << c.text;
        EXPECT_EQ(show(url->host()), show(c.host)) << c.text;
    }
}

TEST(URLWithString, RefusesTextsThatAreNotURIReferences) {
    const std::vector<std::string> texts = {
        "",
        "https://example.com/a b",
        " https://example.com",
        "https://example.com/a\n",
        "http://a#b#c",
        "https://ex\xC3\xA4mple.com/",
        "https://example.com/caf\xC3\xA9",
        "http://a/%zz",
        "http://a/%2",
        "http://[::1/",
        "1a:b/c",  // a first segment with ":" is neither a scheme nor a relative path
        "http://a/\x01",
        "http://a/b\0c"s,
    };
    for (const auto& text : texts) {
        EXPECT_FALSE(URL::URLWithString(text).has_value()) << "\"" << text << "\"";
    }
}

TEST(URLEquality, ComparesTheTextWithNoNormalisation) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // Each unequal pair differs by something a normalising comparison could fold away: an empty
    // path against "/", letter case, a default port or an escaped letter.
    const std::vector<Case> cases = {
        {"https://example.com/a", "https://example.com/a", true},
        {"https://example.com", "https://example.com/", false},
        {"https://example.com/a", "https://EXAMPLE.com/a", false},
        {"https://example.com/a", "HTTPS://example.com/a", false},
        {"http://example.com:80/", "http://example.com/", false},
        {"http://example.com/%41", "http://example.com/A", false},
    };
    for (const auto& c : cases) {
        // Both texts must parse, since the results are dereferenced unchecked; a new row needs two
        // valid URLs.
        EXPECT_EQ(*URL::URLWithString(c.a) == *URL::URLWithString(c.b), c.equal)
            << c.a << " vs " << c.b;
    }
    // Equality does not depend on which factory made the value.
    EXPECT_EQ(URL::fileURLWithPath("/tmp/x"), *URL::URLWithString("file:///tmp/x"));
}

TEST(URLIsFileURL, TestsTheSchemeInAnyCase) {
    struct Case {
        std::string text;
        bool isFile;
    };
    // The whole scheme has to match, so "files" fails. "File:a" passes without any slashes, while
    // a bare "file" has no colon and is a relative path with no scheme.
    const std::vector<Case> cases = {
        {"file:///a", true},   {"FILE:///a", true},  {"File:a", true},
        {"files:///a", false}, {"http://a/", false}, {"file", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URL::URLWithString(c.text)->isFileURL(), c.isFile) << c.text;
    }
}

TEST(FileURLWithPath, RoundTripsAwkwardNames) {
    // None of these names may hold a slash, because the last path component is expected to be the
    // entire name. "%41 is not A" fails if the percent sign is left unescaped, as decoding would
    // then turn it into "A". The last name shows that bytes are escaped as they are, with no need
    // for valid UTF-8.
    const std::vector<std::string> names = {
        "a b#1%.pdf",           "na\xC3\xAFve caf\xC3\xA9.txt",       "\xE6\x97\xA5\xE6\x9C\xAC.md",
        "semi;colon?query.txt", "[draft] {x} <y> \"z\" `w` ^|\\.doc", "colon:at@.txt",
        "tab\tline\nbreak",     "plus+and=&$!'()*,-_~.txt",           "%41 is not A",
        "\xFF\xFE not UTF-8",
    };
    for (const auto& name : names) {
        // The leading "/tmp/dir/" makes the path absolute, so the result does not depend on the
        // current folder, and nothing has to exist there.
        const auto url = URL::fileURLWithPath("/tmp/dir/" + name);
        EXPECT_EQ(url.path(), "/tmp/dir/" + name) << url.absoluteString();
        EXPECT_EQ(url.lastPathComponent(), name) << url.absoluteString();
        EXPECT_TRUE(url.isFileURL());
        EXPECT_FALSE(url.host().has_value());

        // The built text is a URL that parses back to the same value.
        const auto parsed = URL::URLWithString(url.absoluteString());
        ASSERT_TRUE(parsed.has_value()) << url.absoluteString();
        EXPECT_EQ(*parsed, url);
        EXPECT_EQ(parsed->path(), url.path());
    }
}

TEST(FileURLWithPath, EscapesAllButUnreservedSlashAndSafeSubDelims) {
    struct Case {
        std::string path;
        std::string text;
    };
    // Escapes use upper-case hex, one per byte, so the two UTF-8 bytes of an accented letter
    // become "%C3%A9". The characters ; : @ are escaped as well, although a URL path may hold them
    // unescaped.
    const std::vector<Case> cases = {
        {"/tmp/a b#1%.pdf", "file:///tmp/a%20b%231%25.pdf"},
        {"/tmp/plus+and=&$!'()*,-_~.txt", "file:///tmp/plus+and=&$!'()*,-_~.txt"},
        {"/tmp/semi;colon:at@?q", "file:///tmp/semi%3Bcolon%3Aat%40%3Fq"},
        {"/tmp/caf\xC3\xA9", "file:///tmp/caf%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URL::fileURLWithPath(c.path).absoluteString(), c.text) << c.path;
    }
}

TEST(FileURLWithPath, MarksFoldersWithATrailingSlash) {
    struct Case {
        std::string path;
        bool isDirectory;
        std::string text;
        std::string decodedPath;
    };
    // The flag can add a trailing slash but never removes or doubles one: "/tmp/x/" keeps its
    // slash even with false. path() drops that slash again, except for the root, which would
    // otherwise become empty.
    const std::vector<Case> cases = {
        {"/tmp/x", false, "file:///tmp/x", "/tmp/x"},
        {"/tmp/x", true, "file:///tmp/x/", "/tmp/x"},
        {"/tmp/x/", false, "file:///tmp/x/", "/tmp/x"},
        {"/tmp/x/", true, "file:///tmp/x/", "/tmp/x"},
        {"/", false, "file:///", "/"},
    };
    for (const auto& c : cases) {
        const auto url = URL::fileURLWithPath(c.path, c.isDirectory);
        EXPECT_EQ(url.absoluteString(), c.text) << c.path << " " << c.isDirectory;
        EXPECT_EQ(url.path(), c.decodedPath) << c.path;
    }
}

// Runs in a fresh folder whose name needs escaping, and goes back afterwards.
class RelativeFileURL : public testing::Test {
  protected:
    void SetUp() override {
        // Saved before the change below, since TearDown has to return to it.
        previous_ = std::filesystem::current_path();
        // The process id keeps test processes running at the same time out of each other's folder.
        // The space, "#" and "%" in the name mean that a relative path only resolves to a valid
        // URL if the folder part is escaped too.
        folder_ = std::filesystem::temp_directory_path() /
                  ("url test " + std::to_string(::getpid()) + " #%");
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, as some systems refuse to remove a current folder
        // and others would leave the process in one that no longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

TEST_F(RelativeFileURL, ResolvesAgainstTheCurrentFolder) {
    // Asks the system for the folder instead of using folder_, because the two spellings can
    // differ, for instance when the temporary folder is reached through a symbolic link.
    const auto here = std::filesystem::current_path().string();
    EXPECT_EQ(URL::fileURLWithPath("sub/a b.txt").path(), here + "/sub/a b.txt");
    // An empty path stands for the current folder itself, with no slash added to the decoded path.
    EXPECT_EQ(URL::fileURLWithPath("").path(), here);
    // The URL text ends in a slash here, which the last component skips. Only the folder's own
    // name is compared, so a link higher up does not matter.
    EXPECT_EQ(URL::fileURLWithPath("", true).lastPathComponent(), folder_.filename().string());
    EXPECT_TRUE(URL::URLWithString(URL::fileURLWithPath("x").absoluteString()).has_value());
}

TEST(URLPathComponents, LastComponentAndExtension) {
    struct Case {
        std::string text;
        std::string lastPathComponent;
        std::string pathExtension;
    };
    // The path is split at slashes before it is decoded: "a%2Fb.txt" is one component that reads
    // "a/b.txt". Query and fragment take no part, so "x=c.txt" and "d.doc" do not affect the
    // extension "pdf". A root path gives "/", while a URL with no path gives an empty string.
    const std::vector<Case> cases = {
        {"file:///tmp/a/", "a", ""},
        {"file:///tmp/archive.tar.gz", "archive.tar.gz", "gz"},
        {"file:///tmp/.bashrc", ".bashrc", ""},
        {"file:///tmp/name.", "name.", ""},
        {"file:///tmp/noext", "noext", ""},
        {"file:///tmp/dir.d/noext", "noext", ""},
        {"file:///tmp/Report.PDF", "Report.PDF", "PDF"},
        {"file:///", "/", ""},
        {"https://example.com", "", ""},
        {"https://example.com/a%20b.pdf?x=c.txt#d.doc", "a b.pdf", "pdf"},
        {"file:///tmp/a%2Fb.txt", "a/b.txt", "txt"},
        {"http:example.html", "example.html", "html"},
    };
    for (const auto& c : cases) {
        const auto url = URL::URLWithString(c.text);
        ASSERT_TRUE(url.has_value()) << c.text;
        EXPECT_EQ(url->lastPathComponent(), c.lastPathComponent) << c.text;
        EXPECT_EQ(url->pathExtension(), c.pathExtension) << c.text;
    }
}

TEST(URLAppendingPathComponent, JoinsWithOneSlashAndEscapesTheName) {
    struct Case {
        std::string base;
        std::string component;
        bool isDirectory;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"file:///tmp/x", "c", false, "file:///tmp/x/c"},
        {"file:///tmp/x/", "c", false, "file:///tmp/x/c"},
        {"file:///tmp/x", "c", true, "file:///tmp/x/c/"},
        {"file:///tmp/x/", "/c", false, "file:///tmp/x/c"},
        {"file:///", "c", false, "file:///c"},
        {"file:///tmp/x", "a b#1%.pdf", false, "file:///tmp/x/a%20b%231%25.pdf"},
        {"file:///tmp/x", "d/e", false, "file:///tmp/x/d/e"},
        {"https://example.com", "c", false, "https://example.com/c"},
        {"https://example.com/a?q=1#f", "c", false, "https://example.com/a/c"},
        {"https://example.com?q", "c", false, "https://example.com/c"},
    };
    for (const auto& c : cases) {
        const auto base = URL::URLWithString(c.base);
        ASSERT_TRUE(base.has_value()) << c.base;
        const auto url = base->appendingPathComponent(c.component, c.isDirectory);
        EXPECT_EQ(url.absoluteString(), c.expected) << c.base << " + " << c.component;
        EXPECT_EQ(url.scheme(), base->scheme());
        EXPECT_EQ(url.host(), base->host());

        // What was built reads back the same as a parsed URL of that text.
        const auto parsed = URL::URLWithString(url.absoluteString());
        ASSERT_TRUE(parsed.has_value()) << url.absoluteString();
        EXPECT_EQ(parsed->path(), url.path()) << url.absoluteString();
        EXPECT_EQ(parsed->lastPathComponent(), url.lastPathComponent()) << url.absoluteString();
    }
    // Starts from a built file URL and checks that the appended name decodes back to its raw form.
    EXPECT_EQ(URL::fileURLWithPath("/tmp/x").appendingPathComponent("a b#1%.pdf").path(),
              "/tmp/x/a b#1%.pdf");
}

TEST(PathExtensionOf, TakesTheTextAfterTheFinalPeriodOfTheLastComponent) {
    struct Case {
        std::string name;
        std::string extension;
    };
    // A period counts only with text on both sides of it within the last component. ".bashrc" has
    // nothing before its period and "name." nothing after it, so both give an empty extension. In
    // "..bashrc" the final period follows another one, so the result is "bashrc".
    const std::vector<Case> cases = {
        {"Report.PDF", "PDF"},
        {"archive.tar.gz", "gz"},
        {".bashrc", ""},
        {"name.", ""},
        {"noext", ""},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"a..b", "b"},
        {"..bashrc", "bashrc"},
        {"dir.d/file", ""},
        {"dir/file.txt/", "txt"},
        {"/", ""},
        {"a b.tar.", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtensionOf(c.name), c.extension) << "\"" << c.name << "\"";
    }
}

TEST(LastPathComponentOf, IgnoresTrailingSlashes) {
    struct Case {
        std::string path;
        std::string component;
    };
    // Trailing and repeated slashes never produce an empty component: "/tmp//b" gives "b". A path
    // made only of slashes gives "/", and only the empty path gives an empty result.
    const std::vector<Case> cases = {
        {"/tmp/a/", "a"}, {"/tmp//b", "b"}, {"a/b", "b"}, {"a", "a"},
        {"/", "/"},       {"///", "/"},     {"", ""},     {"/a//", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lastPathComponentOf(c.path), c.component) << "\"" << c.path << "\"";
    }
}

}  // namespace
