// Runs the built jotflare-share program as a person or a script would.

#include "cli/Version.h"
#include "tests/cli/BrowserAddresses.h"
#include "tests/cli/Program.h"
#include "tests/support/Fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using program::kShareFolderName;
using program::lines;
using program::Outcome;
using program::ProgramTest;

TEST_F(ProgramTest, SharesThenWakesTheApplicationOnce) {
    const Outcome outcome = run({"--text", "hello", "--log", "stderr", "--opener", opener});
    expectCompleted(outcome);
    EXPECT_EQ(lines(outcome.errors),
              (std::vector<std::string>{"info: Shared item types: public.plain-text",
                                        "info: Shared items posted: 0 link(s), 0 of 0 file(s), "
                                        "text true"}));
    const auto found = posts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].share, json::parse(R"({"text": "hello", "links": [], "folders": 0})"));
    EXPECT_EQ(found[0].files, (std::map<std::string, std::string>{}));
}

TEST_F(ProgramTest, SharesTheItemsOfAManifestFromStandardInput) {
    const std::string manifest = R"({"items": [{"contentText": "c", "attachments": [
        {"types": ["public.url"], "items": {"public.url": {"url": "https://example.com/"}}}]}]})";
    const Outcome outcome = run({"--log=off", "--opener", opener, "--items", "-"}, manifest);
    expectCompleted(outcome);
    EXPECT_EQ(outcome.errors, "");
    const auto found = posts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].share, json::parse(R"({"text": "", "folders": 0,
        "links": [{"url": "https://example.com/", "title": "c"}]})"));
}

TEST_F(ProgramTest, RefusesAUsageErrorWithOneLineAndWithoutWakingTheApplication) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--opener", opener, "--log", "stderr", "--bogus"},
          std::vector<std::string>{"--opener", opener, "--items", "-"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome outcome = run(arguments, "{\"items\": [{\"attachments\": 1}]}");
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1)
            << outcome.errors;
        EXPECT_TRUE(outcome.errors.starts_with("jotflare-share: ")) << outcome.errors;
        EXPECT_FALSE(std::filesystem::exists(opened));
    }
}

TEST_F(ProgramTest, AnswersHelpAndVersion) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: jotflare-share ")) << help.output;
    EXPECT_EQ(help.errors, "");

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "jotflare-share " JOTFLARE_VERSION "\n");
}

// A log that nobody reads any more costs its lines, never the share; an answer that cannot be
// written is a failure, not a signal.
TEST_F(ProgramTest, OutputThatCannotBeWrittenNeitherKillsTheShareNorPassesForAnAnswer) {
    const Outcome shared = run({"--log", "stderr", "--opener", opener, "--text", "hello"}, "",
                               {.errors = program::Stream::closedPipe});
    EXPECT_EQ(shared.signal, 0);
    expectCompleted(shared);
    const auto found = posts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].share, json::parse(R"({"text": "hello", "links": [], "folders": 0})"));

    using program::Stream;
    for (const std::string option : {"--help", "--version"}) {
        for (const Stream output : {Stream::closedPipe, Stream::full}) {
            for (const Stream errors : {Stream::file, Stream::closedPipe}) {
                SCOPED_TRACE(option + (output == Stream::full ? " to /dev/full" : " to a pipe") +
                             (errors == Stream::file ? "" : ", no standard error"));
                const Outcome answer = run({option}, "", {.output = output, .errors = errors});
                EXPECT_EQ(answer.signal, 0);
                EXPECT_EQ(answer.status, 74);
                if (errors == Stream::file) {
                    EXPECT_EQ(answer.errors, "jotflare-share: cannot write to standard output\n");
                }
            }
        }
    }
}

// The program ignores SIGPIPE and keeps the interruptions for one thread of its own; the opener
// is a program of its own and starts as any other would, with neither.
TEST_F(ProgramTest, TheOpenerStartsWithNoSignalBlockedOrIgnored) {
    const std::string seen = folder / "signals";
    fixture::writeFile(opener, "#!/bin/sh\ngrep -E '^Sig(Blk|Ign):' /proc/self/status > \"" + seen +
                                   ".new\" && mv \"" + seen + ".new\" \"" + seen + "\"\n");
    const Outcome outcome = run({"--log", "off", "--opener", opener, "--text", "hello"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const auto found = lines(awaitWakeUp(seen));
    ASSERT_EQ(found.size(), 2u);
    // SIGHUP, SIGINT, SIGPIPE and SIGTERM: signals 1, 2, 13 and 15.
    constexpr unsigned long kOurs = 1UL << 0 | 1UL << 1 | 1UL << 12 | 1UL << 14;
    for (const auto& line : found) {
        EXPECT_EQ(std::stoul(line.substr(line.find(':') + 1), nullptr, 16) & kOurs, 0u) << line;
    }
}

// The wake-up is started and never waited for: the share is done once it has started, whatever
// the opener then does, and nothing of the opener's reaches the terminal. One that cannot start
// says so in one line of the log, and the share is complete all the same.
TEST_F(ProgramTest, TheWakeUpIsStartedNeverWaitedForAndKeepsItsOutputToItself) {
    const Outcome missing =
        run({"--log", "stderr", "--opener", folder / "no-such-opener", "--text", "hello"});
    EXPECT_EQ(missing.status, 0) << missing.errors;
    EXPECT_EQ(
        lines(missing.errors),
        (std::vector<std::string>{"info: Shared item types: public.plain-text",
                                  "info: Shared items posted: 0 link(s), 0 of 0 file(s), text true",
                                  "error: Wake-up not started: " + (folder / "no-such-opener") +
                                      ": No such file or directory"}));
    EXPECT_EQ(
        run({"--log", "off", "--opener", folder / "no-such-opener", "--text", "hello"}).errors, "");

    // An opener that talks, as xdg-open does where no desktop is detected, and then runs a
    // browser in the foreground that never ends.
    forgetShare();
    const std::string pid = folder / "opener-pid";
    fixture::writeFile(opener,
                       "#!/bin/sh\necho 'www-browser: not found' >&2\n"
                       "echo \"no method available for opening '$1'\"\n"
                       "echo $$ > \"" +
                           pid + ".new\" && mv \"" + pid + ".new\" \"" + pid +
                           "\"\nexec sleep 600\n");
    bool waited = false;
    whileRunning = [&](pid_t child) {
        // The program must end while the opener still runs; an opener kept waiting for is ended
        // here after a minute, so that a program that waits for it fails rather than hangs.
        const std::string started = awaitWakeUp(pid);
        const auto ended = [child] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == child;
        };
        for (int i = 0; i < 6000 && !ended(); ++i) {
            usleep(10000);
        }
        waited = !ended();
        if (!started.empty()) {
            const pid_t openerPid = static_cast<pid_t>(std::stol(started));
            EXPECT_EQ(::kill(openerPid, 0), 0) << "the opener had ended";
            ::kill(openerPid, SIGKILL);
        }
    };
    const Outcome talking = run({"--log", "stderr", "--opener", opener, "--text", "hello"});
    whileRunning = nullptr;
    EXPECT_FALSE(waited) << "the program waited for its opener";
    EXPECT_EQ(talking.status, 0) << talking.errors;
    EXPECT_EQ(lines(talking.errors),
              (std::vector<std::string>{
                  "info: Shared item types: public.plain-text",
                  "info: Shared items posted: 0 link(s), 0 of 0 file(s), text true"}));
    EXPECT_EQ(posts().size(), 1u);
}

// The files that the shares below hand over, written into the fixture's folder. The photo holds a
// NUL and bytes above 0x7f, so that a copy made as text would show.
const std::string kNotes = "first line\nsecond line\n";
const std::string kPhoto("\x89PNG\r\n\x1a\n\0\xff", 10);

void writeSharedFiles(const fixture::TemporaryFolder& folder) {
    fixture::writeFile(folder / "page.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    fixture::writeFile(folder / "notes.txt", kNotes);
    fixture::writeFile(folder / "photo.png", kPhoto);
    // A folder with something in it, so that a folder copied after all would show.
    fs::create_directory(folder / "album");
    fixture::writeFile(folder / "album/cover.png", kPhoto);
}

// What a file manager's share of notes.txt, album and photo.png leaves in the share folder: the
// two files under the numbers of their providers, and nothing for the folder.
const std::map<std::string, std::string> kFileManagerCopies = {{"files", "<folder>"},
                                                               {"files/0", "<folder>"},
                                                               {"files/0/notes.txt", kNotes},
                                                               {"files/2", "<folder>"},
                                                               {"files/2/photo.png", kPhoto}};

// One share as an application hands it to the share sheet, and what must come of it.
struct ShareCase {
    const char* name = "";
    // For --items, with "{folder}" standing for the fixture's folder; or empty for `arguments`.
    std::string manifest = {};
    std::vector<std::string> arguments = {};        // item options and positional arguments
    std::optional<json> share = {};                 // the posted share.json; nothing for no post
    std::map<std::string, std::string> files = {};  // as Post::files
    std::vector<std::string> log = {};
};

void PrintTo(const ShareCase& share, std::ostream* out) {
    *out << share.name;
}

const std::vector<ShareCase> kShares = {
    {
        // The PDF rendering comes first, so that it must be dropped once the page shows up later.
        .name = "BrowserPage",
        .manifest = R"({"items": [{"contentText": "  Worth reading \n", "attachments": [
            {"types": ["com.adobe.pdf"],
             "fileRepresentations": {"com.adobe.pdf": {"path": "{folder}/page.pdf"}}},
            {"types": ["com.apple.property-list"], "items": {"com.apple.property-list":
                {"dictionary": {"NSExtensionJavaScriptPreprocessingResultsKey": {
                    "url": "https://example.com/article", "title": "Article title",
                    "selection": "  The chosen words\n"}}}}}]}]})",
        .share = json::parse(R"({"text": "The chosen words", "folders": 0,
            "links": [{"url": "https://example.com/article", "title": "Worth reading"}]})"),
        .log = {"info: Shared item types: com.adobe.pdf",
                "info: Shared item types: com.apple.property-list",
                "info: Page info: link true, selection true",
                "info: Shared items posted: 1 link(s), 0 of 0 file(s), text true"},
    },
    {
        // Only a text that is by itself a web address becomes a link.
        .name = "TextHoldingALink",
        .manifest = R"({"items": [{"attachments": [{"types": ["public.plain-text"],
            "items": {"public.plain-text": {"text": "See https://example.com/x today"}}}]}]})",
        .share = json::parse(R"({"text": "See https://example.com/x today", "links": [],
            "folders": 0})"),
        .log = {"info: Shared item types: public.plain-text",
                "info: Shared items posted: 0 link(s), 0 of 0 file(s), text true"},
    },
    {
        .name = "TextThatIsALink",
        .manifest = R"({"items": [{"attachments": [{"types": ["public.plain-text"],
            "items": {"public.plain-text": {"text": " https://example.com/x\n"}}}]}]})",
        .share = json::parse(R"({"text": "", "links": [{"url": "https://example.com/x"}],
            "folders": 0})"),
        .log = {"info: Shared item types: public.plain-text",
                "info: Shared items posted: 1 link(s), 0 of 0 file(s), text false"},
    },
    {
        // The folder sits between the files, so that a copy numbered by files alone would show.
        .name = "FileManagerFileURLs",
        .manifest = R"({"items": [{"attachments": [
            {"types": ["public.file-url"],
             "items": {"public.file-url": {"fileURL": "{folder}/notes.txt"}}},
            {"types": ["public.file-url"],
             "items": {"public.file-url": {"fileURL": "{folder}/album"}}},
            {"types": ["public.file-url"],
             "items": {"public.file-url": {"fileURL": "{folder}/photo.png"}}}]}]})",
        .share = json::parse(R"({"text": "", "links": [], "folders": 1})"),
        .files = kFileManagerCopies,
        .log = {"info: Shared item types: public.file-url",
                "info: Shared item types: public.file-url",
                "info: Shared item types: public.file-url",
                "info: Shared items posted: 0 link(s), 2 of 3 file(s), text false"},
    },
    {
        // A text file is plain text as well, but a file URL makes it a file, not a text.
        .name = "FileManagerPaths",
        .arguments = {"{folder}/notes.txt", "{folder}/album", "--file", "{folder}/photo.png"},
        .share = json::parse(R"({"text": "", "links": [], "folders": 1})"),
        .files = kFileManagerCopies,
        .log = {"info: Shared item types: public.plain-text, public.file-url",
                "info: Shared item types: public.folder, public.file-url",
                "info: Shared item types: public.png, public.file-url",
                "info: Shared items posted: 0 link(s), 2 of 3 file(s), text false"},
    },
    {
        // Without a file URL the copy comes from the file representation, named by the suggested
        // name; a file that cannot be loaded still counts among the files.
        .name = "PhotosWithoutFileURLs",
        .manifest = R"({"items": [{"attachments": [
            {"types": ["public.png"], "suggestedName": "Holiday",
             "fileRepresentations": {"public.png": {"path": "{folder}/photo.png"}}},
            {"types": ["public.jpeg"],
             "items": {"public.jpeg": {"error": "The photo is gone."}}}]}]})",
        .share = json::parse(R"({"text": "", "links": [], "folders": 0})"),
        .files = {{"files", "<folder>"}, {"files/0", "<folder>"}, {"files/0/Holiday.png", kPhoto}},
        .log = {"info: Shared item types: public.png", "info: Shared item types: public.jpeg",
                "info: Shared items posted: 0 link(s), 1 of 2 file(s), text false"},
    },
    {
        // A text equivalent to a link's address is that address, and is dropped as it would be:
        // kept, it would take the address out of the text and tidy away its blanks.
        .name = "TextEquivalentToALinksAddress",
        .arguments = {"--text", "a  \n b", "--url", "https://example.com/K", "--text",
                      "https://example.com/\u212A"},
        .share = json::parse(R"({"text": "a  \n b", "folders": 0,
            "links": [{"url": "https://example.com/K"}]})"),
        .log = {"info: Shared item types: public.plain-text", "info: Shared item types: public.url",
                "info: Shared item types: public.plain-text",
                "info: Shared items posted: 1 link(s), 0 of 0 file(s), text true"},
    },
    {
        .name = "ContentTextAlone",
        .arguments = {"--content-text", "\n  Just words  "},
        .share = json::parse(R"({"text": "Just words", "links": [], "folders": 0})"),
        .log = {"info: Shared items posted: 0 link(s), 0 of 0 file(s), text true"},
    },
    {
        // Bare data is neither text, a link nor a file; blank content text is no text either.
        .name = "NothingUsable",
        .manifest = R"({"items": [
            {"contentText": " \n\t ", "attachments": [{"types": ["com.example.nothing"]}]},
            {"attachments": [{"types": ["public.data"],
                              "items": {"public.data": {"dataText": "bytes"}}}]},
            {"contentText": "   "}]})",
        .share = std::nullopt,
        .log = {"info: Shared item types: com.example.nothing",
                "info: Shared item skipped: not text, a link or a file",
                "info: Shared item types: public.data",
                "info: Shared item skipped: not text, a link or a file"},
    },
};

class ProgramSharesTest : public ProgramTest, public testing::WithParamInterface<ShareCase> {};

TEST_P(ProgramSharesTest, PostsWhatTheShareHoldsThenWakesTheApplication) {
    const ShareCase& share = GetParam();
    writeSharedFiles(folder);
    std::vector<std::string> arguments = {"--log", "stderr", "--opener", opener};
    if (!share.manifest.empty()) {
        fixture::writeFile(folder / "manifest.json", expand(share.manifest));
        arguments.insert(arguments.end(), {"--items", folder / "manifest.json"});
    }
    for (const auto& argument : share.arguments) {
        arguments.push_back(expand(argument));
    }

    const Outcome outcome = run(arguments);
    expectCompleted(outcome);
    EXPECT_EQ(lines(outcome.errors), share.log);
    const auto found = posts();
    if (!share.share) {
        EXPECT_TRUE(found.empty());
        // Not even the group container: only a post creates anything there.
        EXPECT_FALSE(fs::exists(container));
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0].name, testing::MatchesRegex(kShareFolderName));
    EXPECT_EQ(found[0].share, *share.share);
    EXPECT_EQ(found[0].files, share.files);
}

INSTANTIATE_TEST_SUITE_P(ProgramTest, ProgramSharesTest, testing::ValuesIn(kShares),
                         [](const testing::TestParamInfo<ShareCase>& info) {
                             return std::string(info.param.name);
                         });

// The log may name what kinds of thing were shared and how many, never what was shared: not a
// text, a link, a title or a file's name.
TEST_F(ProgramTest, KeepsWhatIsSharedOutOfTheLog) {
    writeSharedFiles(folder);
    fixture::writeFile(folder / "Zq7secret-name.txt", "Zq7secret-body");
    fixture::writeFile(folder / "manifest.json", expand(R"({"items": [{"attachments": [
        {"types": ["public.plain-text"],
         "items": {"public.plain-text": {"attributedText": "Zq7secret-attributed"}}},
        {"types": ["public.png"], "suggestedName": "Zq7secret-suggested",
         "fileRepresentations": {"public.png": {"path": "{folder}/photo.png"}}}]}]})"));
    struct Share {
        std::vector<std::string> arguments;
        std::vector<std::string> material;  // what the post must hold
    };
    const std::vector<Share> shares = {
        {{"--page", "https://example.com/Zq7secret-page", "--title", "Zq7secret-title",
          "--selection", "Zq7secret-selection", "--text", "Zq7secret-text", "--file",
          folder / "Zq7secret-name.txt"},
         {"Zq7secret-page", "Zq7secret-title", "Zq7secret-selection", "Zq7secret-text",
          "Zq7secret-name.txt", "Zq7secret-body"}},
        {{"--url", "https://example.com/Zq7secret-link", "--content-text", "Zq7secret-content"},
         {"Zq7secret-link", "Zq7secret-content"}},
        {{"--items", folder / "manifest.json"}, {"Zq7secret-attributed", "Zq7secret-suggested"}},
    };
    const std::vector<std::string> messages = {
        "info: Shared item types: ", "info: Page info: link ",
        "info: Shared item skipped: not text, a link or a file",
        "info: Shared items posted: ", "error: Shared items not posted: "};

    for (const auto& share : shares) {
        SCOPED_TRACE(testing::PrintToString(share.arguments));
        forgetShare();
        std::vector<std::string> arguments = {"--log", "stderr", "--opener", opener};
        arguments.insert(arguments.end(), share.arguments.begin(), share.arguments.end());
        const Outcome outcome = run(arguments);
        expectCompleted(outcome);

        // Letter case aside, as a log line could well lower or raise what it shows.
        std::string shown = outcome.output + outcome.errors;
        std::transform(shown.begin(), shown.end(), shown.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(shown.find("zq7secret"), std::string::npos) << outcome.errors;
        for (const auto& line : lines(outcome.errors)) {
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&line](const auto& m) {
                return line.starts_with(m);
            })) << line;
        }

        const auto found = posts();
        ASSERT_EQ(found.size(), 1u);
        std::string posted = found[0].share.dump();
        for (const auto& [name, bytes] : found[0].files) {
            posted += "\n" + name + "\n" + bytes;
        }
        for (const auto& piece : share.material) {
            EXPECT_NE(posted.find(piece), std::string::npos) << piece << " missing from " << posted;
        }
    }
}

// A type identifier is another application's text: one that holds a line feed and an escape
// sequence shows them escaped inside its own line, and forges no line of the share's.
TEST_F(ProgramTest, ATypeIdentifierWithControlsForgesNoLogLine) {
    const Outcome outcome = run({"--log", "stderr", "--opener", opener, "--items", "-"},
                                R"({"items": [{"attachments": [{"types": [
                "x\ninfo: Shared items posted: 9 link(s)\u001b[2K\u007f"]}]}]})");
    expectCompleted(outcome);
    EXPECT_EQ(lines(outcome.errors),
              (std::vector<std::string>{
                  R"(info: Shared item types: x\ninfo: Shared items posted: 9 link(s)\x1b[2K\x7f)",
                  "info: Shared item skipped: not text, a link or a file"}));
}

// A person who stops a share midway, or a session that ends, leaves nothing of it: neither the
// share folder being written nor the provider's temporary copy, and the application is not
// woken. The signal comes while the copy of a large file is under way.
TEST_F(ProgramTest, AnInterruptedShareLeavesNothingBehind) {
    std::string large(64 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 131 + (i >> 12));  // no holes, no runs of zeros
    }
    fixture::writeFile(folder / "large.png", large);
    large.clear();
    fixture::writeFile(folder / "manifest.json", expand(R"({"items": [{"attachments": [
        {"types": ["public.plain-text"], "items": {"public.plain-text": {"text": "stopped"}}},
        {"types": ["public.png"],
         "fileRepresentations": {"public.png": {"path": "{folder}/large.png"}}}]}]})"));
    const auto temporaryCopies = [this] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("jotflare-share.")) {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    };

    struct Case {
        int signal;
        bool ignored;  // by the one who started the program, as nohup does with SIGHUP
    };
    for (const Case c :
         {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGHUP, true}}) {
        const int signal = c.signal;
        SCOPED_TRACE(std::string(strsignal(signal)) + (c.ignored ? ", ignored" : ""));
        forgetShare();
        // Another run's share folders, being written and posted, in the same mailbox.
        const fs::path mailbox = fs::path(container) / "JotFlareShares";
        const std::set<std::string> others = {"0b6d1c9e-4c7a-4f0e-9a53-2f1e8d7c6b5a.partial",
                                              "5e2f8a71-93c4-4d6b-b1e0-7a9c3d5f2e81"};
        for (const auto& other : others) {
            fs::create_directories(mailbox / other / "files/0");
            fixture::writeFile(mailbox / other / "files/0/theirs.txt", "theirs");
        }
        bool copying = false;
        whileRunning = [&](pid_t child) {
            // The temporary copy exists once the share folder does and the copy has begun.
            for (int i = 0; i < 20000 && !copying; ++i) {
                copying = !temporaryCopies().empty();
                if (!copying) {
                    usleep(500);
                }
            }
            kill(child, signal);
        };
        // An ignored signal stays ignored across exec.
        struct sigaction action = {};
        action.sa_handler = c.ignored ? SIG_IGN : SIG_DFL;
        struct sigaction previous = {};
        sigaction(signal, &action, &previous);
        const Outcome outcome =
            run({"--log", "stderr", "--opener", opener, "--items", folder / "manifest.json"});
        sigaction(signal, &previous, nullptr);
        ASSERT_TRUE(copying) << "the copy never began: " << outcome.errors;
        if (c.ignored) {
            expectCompleted(outcome);
            EXPECT_EQ(lines(outcome.errors).back(),
                      "info: Shared items posted: 0 link(s), 1 of 1 file(s), text true");
            EXPECT_EQ(posts().size(), others.size() + 1);
            continue;
        }
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, 128 + signal) << outcome.errors;
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(mailbox)) {
            left.insert(entry.path().filename().string());
            EXPECT_EQ(fixture::readFile(entry.path() / "files/0/theirs.txt"), "theirs");
        }
        EXPECT_EQ(left, others);
        EXPECT_EQ(temporaryCopies(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(opened));
    }
}

// A system out of threads (a tasks limit, an address-space limit) must neither hang a share nor
// crash it: whichever thread cannot start, the program says so in one line and leaves nothing.
TEST_F(ProgramTest, AThreadThatCannotStartEndsTheShareCleanly) {
    fixture::writeFile(folder / "notes.txt", kNotes);
    int reached = 0;
    for (int n = 1; n <= 32; ++n) {
        SCOPED_TRACE("thread " + std::to_string(n));
        forgetShare();
        failThread(n);
        const Outcome outcome = run({"--log", "stderr", "--opener", opener, "--text", "hello",
                                     "--file", folder / "notes.txt"});
        if (!threadFailed()) {
            expectCompleted(outcome);
            break;
        }
        reached = n;
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, 70);
        EXPECT_EQ(outcome.errors,
                  "jotflare-share: cannot start a thread: Resource temporarily unavailable\n");
        const fs::path mailbox = fs::path(container) / "JotFlareShares";
        EXPECT_FALSE(fs::exists(mailbox) && !fs::is_empty(mailbox));
        EXPECT_FALSE(fs::exists(opened));
    }
    // The interruptions' thread, the general executor's two and the providers' one.
    EXPECT_GE(reached, 4);
}

// Once the share folder has its final name the share is Vantorix's: a signal then (during the
// wake-up, say) must neither undo it nor stop the wake-up, nor make the status say that nothing
// was shared, or a script that retries on failure shares twice.
TEST_F(ProgramTest, ASignalOnceTheShareIsPostedChangesNothing) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        forgetShare();
        useFakeJournal(signal, "Shared items posted");
        const Outcome outcome = run({"--log", "journal", "--opener", opener, "--text", "hello"});
        expectCompleted(outcome);
        const auto found = posts();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].share, json::parse(R"({"text": "hello", "links": [], "folders": 0})"));
    }
}

// A person at a terminal sees the log there, wherever it goes, and a last line that says where the
// share went or why nothing was posted. A log that is off stays quiet.
TEST_F(ProgramTest, ATerminalSeesTheLogAndWhereTheShareWent) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool container;                  // else there is none
        std::vector<std::string> shown;  // "{posted}" for the share folder's path
    };
    const std::vector<Case> cases = {
        {"journal, posted",
         {"--log", "journal", "--text", "hello"},
         true,
         {"info: Shared item types: public.plain-text",
          "info: Shared items posted: 0 link(s), 0 of 0 file(s), text true",
          "jotflare-share: posted the share folder {posted}"}},
        {"stderr, posted",
         {"--log", "stderr", "--text", "hello"},
         true,
         {"info: Shared item types: public.plain-text",
          "info: Shared items posted: 0 link(s), 0 of 0 file(s), text true",
          "jotflare-share: posted the share folder {posted}"}},
        {"journal, no container",
         {"--log", "journal", "--text", "lost"},
         false,
         {"info: Shared item types: public.plain-text",
          "error: Shared items not posted: no group container",
          "jotflare-share: nothing was posted: no group container"}},
        {"stderr, nothing to share",
         {"--log", "stderr", "--content-text", "  "},
         true,
         {"jotflare-share: nothing was posted: no text, link or file to share"}},
        {"off", {"--log", "off", "--text", "hello"}, true, {}},
    };
    const std::string mailbox = container + "/JotFlareShares/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetShare();
        container = c.container ? folder / "container" : "";
        std::vector<std::string> arguments = {"--opener", opener};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = run(arguments, "", {.errors = program::Stream::terminal});
        expectCompleted(outcome);
        const auto found = posts();
        std::vector<std::string> shown = c.shown;
        if (!shown.empty() && shown.back().ends_with("{posted}")) {
            ASSERT_EQ(found.size(), 1u);
            shown.back().replace(shown.back().find("{posted}"), 8, mailbox + found[0].name);
        }
        EXPECT_EQ(lines(outcome.errors), shown);
    }
}

// The journal's client library is loaded only when the journal is the destination. Where it is
// missing, the log goes to standard error as it does where the journal does not run: every line
// once, also on a terminal, and the share is posted all the same.
TEST_F(ProgramTest, AJournalWithoutItsClientLibraryLogsToStandardError) {
    struct Case {
        const char* name;
        std::vector<std::string> log;
        program::Stream errors;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> logged = {
        "info: Shared item types: public.plain-text",
        "info: Shared items posted: 0 link(s), 0 of 0 file(s), text true"};
    const std::vector<Case> cases = {
        {"--log journal", {"--log", "journal"}, program::Stream::file, logged},
        {"by default", {}, program::Stream::file, logged},
        {"--log journal, on a terminal",
         {"--log", "journal"},
         program::Stream::terminal,
         {logged[0], logged[1], "jotflare-share: posted the share folder {posted}"}},
        {"--log off", {"--log", "off"}, program::Stream::file, {}},
    };
    // The sanitizers' run time would otherwise refuse a library loaded ahead of it.
    launcher = {"/usr/bin/env", "LD_PRELOAD=" JOTFLARE_NO_JOURNAL_CLIENT,
                "ASAN_OPTIONS=verify_asan_link_order=0"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetShare();
        std::vector<std::string> arguments = c.log;
        arguments.insert(arguments.end(), {"--opener", opener, "--text", "hello"});
        const Outcome outcome = run(arguments, "", {.errors = c.errors});
        expectCompleted(outcome);
        const auto found = posts();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].share, json::parse(R"({"text": "hello", "links": [], "folders": 0})"));
        std::vector<std::string> shown = c.shown;
        if (!shown.empty() && shown.back().ends_with("{posted}")) {
            shown.back().replace(shown.back().find("{posted}"), 8,
                                 container + "/JotFlareShares/" + found[0].name);
        }
        EXPECT_EQ(lines(outcome.errors), shown);
    }
}

// A share that cannot reach the mailbox still completes its request and wakes the application;
// the log tells why nothing was posted.
TEST_F(ProgramTest, WakesTheApplicationAlsoWhenNothingCanBePosted) {
    struct Case {
        const char* name;
        bool containerIsAFile;  // else there is no container at all
        std::string reason;     // the end of the error line, or empty when it names a path
    };
    for (const Case& place : {Case{"no container", false, "no group container"},
                              Case{"container is a file", true, ""}}) {
        SCOPED_TRACE(place.name);
        forgetShare();
        container = place.containerIsAFile ? folder / "container" : "";
        if (place.containerIsAFile) {
            fixture::writeFile(container, "not a folder");
        }
        const Outcome outcome =
            run({"--log", "stderr", "--opener", opener, "--text", "kept nowhere"});
        expectCompleted(outcome);
        const auto logged = lines(outcome.errors);
        ASSERT_EQ(logged.size(), 2u) << outcome.errors;
        EXPECT_EQ(logged[0], "info: Shared item types: public.plain-text");
        EXPECT_TRUE(logged[1].starts_with("error: Shared items not posted: ")) << logged[1];
        if (!place.reason.empty()) {
            EXPECT_EQ(logged[1], "error: Shared items not posted: " + place.reason);
        } else {
            EXPECT_EQ(fixture::readFile(container), "not a folder");
        }
        EXPECT_TRUE(posts().empty());
    }
}

// A file manager hands over a symbolic link that leads nowhere as it hands over any file: the
// copy of it fails, and everything selected with it is shared all the same.
TEST_F(ProgramTest, SharesTheRestBesideALinkThatLeadsNowhere) {
    writeSharedFiles(folder);
    fs::create_symlink(folder / "deleted.txt", folder / "gone.txt");
    const Outcome outcome =
        run({"--log", "stderr", "--opener", opener, "file://" + folder / "gone.txt",
             "file://" + folder / "notes.txt", "--text", "Both of them"});
    expectCompleted(outcome);
    EXPECT_EQ(lines(outcome.errors).back(),
              "info: Shared items posted: 0 link(s), 1 of 2 file(s), text true");
    const auto found = posts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].share,
              json::parse(R"({"text": "Both of them", "links": [], "folders": 0})"));
    EXPECT_EQ(found[0].files.at("files/1/notes.txt"), kNotes);
}

// An address given as an address is shared whatever its query or fragment holds, as a browser's
// share sheet hands it over, and never with a user name or password; a text stays a text.
TEST_F(ProgramTest, SharesAnAddressAsABrowserGivesIt) {
    for (const auto& address : browser_addresses::kAddresses) {
        SCOPED_TRACE(address.name);
        const json link = {{"url", address.shared}};
        const json page = {{"url", address.shared}, {"title", "T"}};
        struct Way {
            std::vector<std::string> arguments;
            json share;
        };
        for (const Way& way :
             {Way{{"--url", address.given}, {{"text", ""}, {"links", {link}}, {"folders", 0}}},
              Way{{address.given}, {{"text", ""}, {"links", {link}}, {"folders", 0}}},
              Way{{"--page", address.given, "--title", "T", "--selection", "S"},
                  {{"text", "S"}, {"links", {page}}, {"folders", 0}}}}) {
            SCOPED_TRACE(way.arguments[0]);
            forgetShare();
            std::vector<std::string> arguments = {"--log", "off", "--opener", opener};
            arguments.insert(arguments.end(), way.arguments.begin(), way.arguments.end());
            const Outcome outcome = run(arguments);
            expectCompleted(outcome);
            const auto found = posts();
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].share, way.share);
        }
    }
    // A text is read as a text: one with a bracket is no link.
    forgetShare();
    const std::string text = "https://shop.example/l?filter[color]=red";
    expectCompleted(run({"--log", "off", "--opener", opener, "--text", text}));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].share, json({{"text", text}, {"links", json::array()}, {"folders", 0}}));
}

// A link shared beside a text that mentions it is kept once, as the link: the text loses its
// address and nothing else, not even the blanks around it.
TEST_F(ProgramTest, TakesTheSharedLinkOutOfTheSharedText) {
    const Outcome outcome = run({"--log", "off", "--opener", opener, "--text",
                                 "Read https://example.com/a now", "https://example.com/a"});
    expectCompleted(outcome);
    EXPECT_EQ(outcome.errors, "");
    const auto found = posts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0].name, testing::MatchesRegex(kShareFolderName));
    EXPECT_EQ(found[0].share, json::parse(R"({"text": "Read  now", "folders": 0,
        "links": [{"url": "https://example.com/a"}]})"));
    EXPECT_EQ(found[0].files, (std::map<std::string, std::string>{}));
}

}  // namespace
