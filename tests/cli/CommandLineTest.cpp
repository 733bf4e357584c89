#include "cli/CommandLine.h"
#include "cli/JotflareShare.h"
#include "cli/Version.h"

#include "tests/cli/Describe.h"
#include "tests/support/Fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A folder of things to share, made the current folder so that cases can name them relatively.
class CommandLineTest : public testing::Test {
  protected:
    CommandLineTest() {
        fixture::writeFile(folder / "notes.txt", "notes");
        fixture::writeFile(folder / "Report.PDF", "%PDF");
        fixture::writeFile(folder / "a b.md", "# a b");
        fixture::writeFile(folder / "README", "no extension");
        fixture::writeFile(folder / "-odd", "starts with a dash");
        std::filesystem::create_directory(folder / "Photos");
        std::filesystem::create_symlink("nowhere.txt", folder / "gone.txt");
        std::filesystem::create_symlink("loop", folder / "loop");
    }

    fixture::TemporaryFolder folder;
    fixture::CurrentFolder current{folder.path()};
    std::string dir = folder.path().string();
};

TEST_F(CommandLineTest, MakesOneItemWithTheAttachmentsInCommandLineOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;  // "$DIR" stands for the fixture folder
    };
    const std::string text = "[public.plain-text] public.plain-text: text ";
    const std::string page = "[com.apple.property-list] com.apple.property-list: dictionary ";
    const std::string notes =
        "[public.plain-text, public.file-url] public.file-url: url file://$DIR/notes.txt; file "
        "public.plain-text: $DIR/notes.txt; name \"notes.txt\"";
    const std::vector<Case> cases = {
        {{}, {"content: none", "attachments: none"}},
        {{"--text", "a", "notes.txt", "--url", "https://example.com/u"},
         {"content: none", text + "\"a\"", notes,
          "[public.url] public.url: url https://example.com/u"}},
        // A value may begin with "-", in either spelling; "--opt=" gives the empty text.
        {{"--text", "-n", "--text=--x=y", "--text="},
         {"content: none", text + "\"-n\"", text + "\"--x=y\"", text + "\"\""}},
        // Text that is not a URL is handed over as text, as the share sheet does.
        {{"--url", "not a url"}, {"content: none", "[public.url] public.url: text \"not a url\""}},
        {{"--page", "https://example.com/p", "--selection", "picked", "--title", "Page"},
         {"content: none",
          page + R"({"NSExtensionJavaScriptPreprocessingResultsKey":{"selection":"picked",)"
                 R"("title":"Page","url":"https://example.com/p"}})"}},
        // A title belongs to the page before it until the next attachment starts; the content
        // text is no attachment.
        {{"--page", "u1", "--content-text", "c", "--title", "t1", "--page", "u2", "--text", "x"},
         {"content: \"c\"",
          page + R"({"NSExtensionJavaScriptPreprocessingResultsKey":{"title":"t1","url":"u1"}})",
          page + R"({"NSExtensionJavaScriptPreprocessingResultsKey":{"url":"u2"}})",
          text + "\"x\""}},
        {{"HTTPS://Example.com/a", "http://example.com/b"},
         {"content: none", "[public.url] public.url: url HTTPS://Example.com/a",
          "[public.url] public.url: url http://example.com/b"}},
        // Paths are made absolute and plain; extensions are matched ignoring case.
        {{"./notes.txt", "--file", "Report.PDF", "file://" + dir + "/a%20b.md"},
         {"content: none", notes,
          "[com.adobe.pdf, public.file-url] public.file-url: url file://$DIR/Report.PDF; file "
          "com.adobe.pdf: $DIR/Report.PDF; name \"Report.PDF\"",
          "[net.daringfireball.markdown, public.file-url] public.file-url: url "
          "file://$DIR/a%20b.md; file net.daringfireball.markdown: $DIR/a b.md; name \"a b.md\""}},
        {{"Photos/", "--file=README"},
         {"content: none",
          "[public.folder, public.file-url] public.file-url: url file://$DIR/Photos/; file "
          "public.folder: $DIR/Photos; name \"Photos\"",
          "[dyn.*, public.file-url] public.file-url: url file://$DIR/README; file dyn.*: "
          "$DIR/README; name \"README\""}},
        {{"--log", "off", "--", "-odd"},
         {"content: none",
          "[dyn.*, public.file-url] public.file-url: url file://$DIR/-odd; file dyn.*: $DIR/-odd; "
          "name \"-odd\""}},
        // A symbolic link is something, even one that leads nowhere: passed on as a file, as a
        // file manager hands it over, and typed by its own name.
        {{"gone.txt", "file://" + dir + "/loop", "--file", "gone.txt"},
         {"content: none",
          "[public.plain-text, public.file-url] public.file-url: url file://$DIR/gone.txt; file "
          "public.plain-text: $DIR/gone.txt; name \"gone.txt\"",
          "[dyn.*, public.file-url] public.file-url: url file://$DIR/loop; file dyn.*: $DIR/loop; "
          "name \"loop\"",
          "[public.plain-text, public.file-url] public.file-url: url file://$DIR/gone.txt; file "
          "public.plain-text: $DIR/gone.txt; name \"gone.txt\""}},
        {{"--content-text", "From the reading list"},
         {"content: \"From the reading list\"", "attachments: none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto line = cli::parseCommandLine(c.arguments);
        std::vector<std::string> expected;
        for (const auto& e : c.expected) {
            expected.push_back(describe::in(e, dir));
        }
        EXPECT_EQ(describe::extensionItem(*line.item), expected);
    }
}

TEST_F(CommandLineTest, ReadsTheProgramOptions) {
    const auto line = cli::parseCommandLine(std::vector<std::string>{
        "--log", "journal", "--opener=/bin/true", "--log=off", "--items", "-"});
    EXPECT_EQ(line.action, cli::CommandLine::Action::share);
    EXPECT_EQ(line.log, cli::LogChoice::off);  // the last one counts
    EXPECT_EQ(line.opener, "/bin/true");
    EXPECT_EQ(line.manifest, "-");
    EXPECT_EQ(cli::parseCommandLine(std::vector<std::string>{}).opener, "xdg-open");
    EXPECT_EQ(
        cli::parseCommandLine(std::vector<std::string>{"--text", "a", "--help", "--bogus"}).action,
        cli::CommandLine::Action::help);
}

// Runs the program's whole front half in this process: nothing is shared on these paths.
struct Outcome {
    int status;
    std::string output;
    std::string errors;
};

Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::runJotflareShare(arguments, in, out, err);
    return {status, out.str(), err.str()};
}

TEST_F(CommandLineTest, RefusesBadArgumentsWithOneLineAndStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::string notAPathOrURL =
        ": neither an existing file or folder nor an http, https or file URL\n";
    const std::vector<Case> cases = {
        {{"--bogus"}, "--bogus: unknown option (see --help)\n"},
        {{"-t", "x"}, "-t: unknown option (see --help)\n"},
        {{"--text=a", "--Text", "b"}, "--Text: unknown option (see --help)\n"},
        {{"--text"}, "--text: missing its value\n"},
        {{"--page", "u", "--title"}, "--title: missing its value\n"},
        {{"--help=yes"}, "--help: takes no value\n"},
        {{"--log", "loud"}, "--log: loud is not journal, stderr or off\n"},
        {{"--title", "t"}, "--title: no --page before it\n"},
        {{"--page", "u", "--text", "x", "--selection", "s"}, "--selection: no --page before it\n"},
        {{"--page", "u", "--title", "a", "--title", "b"}, "--title: given twice for one --page\n"},
        {{"--content-text", "a", "--content-text", "b"}, "--content-text: given twice\n"},
        {{"--file", "missing.txt"}, "--file missing.txt: no such file or folder\n"},
        {{"--file", ""}, "--file \"\": no such file or folder\n"},
        {{"missing.txt"}, "missing.txt" + notAPathOrURL},
        {{"gone.txt/x"}, "gone.txt/x" + notAPathOrURL},
        {{"mailto:someone@example.com"}, "mailto:someone@example.com" + notAPathOrURL},
        {{"two\nlines"}, "\"two\\nlines\"" + notAPathOrURL},
        {{"file:///nowhere/at/all"}, "file:///nowhere/at/all: no such file or folder\n"},
        {{"file://elsewhere/notes.txt"},
         "file://elsewhere/notes.txt: names a file on another host\n"},
        {{"--text", "caf\xC3"}, "--text: not valid UTF-8\n"},
        {{"--page", "u", "--title", "\xED\xA0\x80"}, "--title: not valid UTF-8\n"},
        {{"not\xFF.txt"}, "\"not\xEF\xBF\xBD.txt\": not valid UTF-8\n"},
        {{"--items", "m.json", "--url", "u"}, "--items: cannot be combined with --url\n"},
        {{"notes.txt", "--items=-"}, "--items: cannot be combined with path and URL arguments\n"},
        {{"--items", "-", "--items", "-"}, "--items: given twice\n"},
        {{"--items", "missing.json"}, "--items missing.json: No such file or directory\n"},
        {{"--items", "Photos"}, "--items Photos: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.status, cli::kExitUsage);
        EXPECT_EQ(result.errors, "jotflare-share: " + c.line);
        EXPECT_EQ(result.output, "");
    }
}

TEST_F(CommandLineTest, RefusesABadManifestFromStandardInput) {
    struct Case {
        std::string manifest;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"",
         "manifest: not JSON: parse error at line 1, column 1: syntax error while parsing "
         "value - unexpected end of input; expected '[', '{', or a literal\n"},
        {R"({"items": [{"attachments": [{"types": ["public.url"], "items": {"public.url": )"
         R"({"url": "two words"}}}]}]})",
         "items[0].attachments[0].items[key #1]: not a URL\n"},
        // What the parser last read is shared text, and stays out of the line.
        {R"({"items": [{"contentText": "MKSECRET1 plan \q"}]})",
         "manifest: not JSON: parse error at line 1, column 45: syntax error while parsing value - "
         "invalid string: forbidden character after backslash\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        const Outcome result = run({"--items", "-"}, c.manifest);
        EXPECT_EQ(result.status, cli::kExitUsage);
        EXPECT_EQ(result.errors, "jotflare-share: " + c.line);
    }
}

TEST_F(CommandLineTest, HelpDocumentsEveryOptionAndVersionNamesTheBuild) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, cli::kExitCompleted);
    EXPECT_EQ(help.errors, "");
    for (const std::string word : {"--log",
                                   "--opener",
                                   "--items",
                                   "--text",
                                   "--url",
                                   "--page",
                                   "--title",
                                   "--selection",
                                   "--content-text",
                                   "--file",
                                   "--help",
                                   "--version",
                                   "\"attributedText\"",
                                   "\"fileURL\"",
                                   "\"dataText\"",
                                   "\"dataBase64\"",
                                   "\"dictionary\"",
                                   "\"error\"",
                                   "\"other\"",
                                   "JOTFLARE_GROUP_CONTAINER",
                                   "XDG_DATA_HOME",
                                   "HOME",
                                   "70"}) {
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    }
    // It fits a terminal of 80 columns (the text is ASCII, a byte a column).
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, cli::kExitCompleted);
    EXPECT_EQ(version.output, "jotflare-share " JOTFLARE_VERSION "\n");
}

}  // namespace
