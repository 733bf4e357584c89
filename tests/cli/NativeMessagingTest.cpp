// Runs the built jotflare-share-host as a browser does: the caller's identity as arguments, one
// framed request on standard input, one framed reply expected on standard output.

#include "tests/cli/BrowserAddresses.h"
#include "tests/cli/Program.h"
#include "tests/support/Fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using program::lines;
using program::Outcome;

const std::string kOrigin = "chrome-extension://pdljnfoajljfpehlcaiojeeeopjagohp/";
const std::string kFirefoxId = "jotflare@vantorix.ketterly.com";

// A length in native byte order, then the bytes.
std::string frame(std::uint32_t length, const std::string& bytes) {
    std::string framed(sizeof length, '\0');
    std::memcpy(framed.data(), &length, sizeof length);
    return framed + bytes;
}
std::string frame(const std::string& message) {
    return frame(static_cast<std::uint32_t>(message.size()), message);
}

// The one reply on standard output, unframed; a fault when the output is not one whole frame.
json reply(const Outcome& outcome) {
    std::uint32_t length = 0;
    if (outcome.output.size() < sizeof length) {
        ADD_FAILURE() << "no reply: " << testing::PrintToString(outcome.output);
        return nullptr;
    }
    std::memcpy(&length, outcome.output.data(), sizeof length);
    EXPECT_EQ(outcome.output.size(), sizeof length + length)
        << testing::PrintToString(outcome.output);
    return json::parse(outcome.output.substr(sizeof length), nullptr, false);
}

// What the extension sends for a page share: the page information, then the page's URL.
const std::string kPageShare = R"({"items": [{"attachments": [
    {"types": ["com.apple.property-list"], "items": {"com.apple.property-list": {"dictionary": {
        "NSExtensionJavaScriptPreprocessingResultsKey": {"url": "https://example.com/private-page",
            "title": "Private Title", "selection": " private selection "}}}}},
    {"types": ["public.url"], "items": {"public.url": {"url": "https://example.com/private-page"}}}
]}]})";

// What the extension sends for a link share: the link with its text.
const std::string kLinkShare = R"({"items": [{"contentText": "Private link text", "attachments": [
    {"types": ["public.url"], "items": {"public.url": {"url": "https://example.com/private-link"}}}
]}]})";

class NativeMessagingTest : public program::ProgramTest {
  protected:
    Outcome host(const std::vector<std::string>& browserArguments, const std::string& input,
                 program::Streams streams = {}) {
        std::vector<std::string> arguments = {"--log", "stderr", "--opener", opener, "--"};
        arguments.insert(arguments.end(), browserArguments.begin(), browserArguments.end());
        return run(arguments, input, streams);
    }
};

TEST_F(NativeMessagingTest, SharesAPageAndRepliesOnlyOnStandardOutput) {
    // A wake-up program that writes to its standard output and error, as some do: the reply must
    // be all that the browser reads. What it starts may outlive the host, so it must hold no end
    // of the browser's pipes either.
    const std::string input = folder / "opener-input";
    fixture::writeFile(opener,
                       "#!/bin/sh\nfds=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 "
                       "/proc/$$/fd/2)\"\nprintf '%s\\n' \"$fds\" > \"" +
                           input + "\"\necho 'a line from the opener'\n" +
                           "echo 'www-browser: not found' >&2\nprintf '%s\\n' \"$*\" >> \"" +
                           opened + "\"\n");
    const Outcome outcome = host({kOrigin}, frame(kPageShare));
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(reply(outcome), json::parse(R"({"ok": true, "posted": true})"));
    EXPECT_EQ(awaitWakeUp(), "kemra://jot-flare\n");
    EXPECT_EQ(fixture::readFile(input), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_THAT(outcome.errors, testing::Not(testing::HasSubstr("www-browser")));
    const auto found = posts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].share, json::parse(R"({"text": "private selection", "folders": 0,
        "links": [{"url": "https://example.com/private-page", "title": "Private Title"}]})"));
    // The log tells what kind of things came, never what they said.
    EXPECT_THAT(lines(outcome.errors),
                testing::IsSupersetOf({"info: Shared item types: com.apple.property-list",
                                       "info: Page info: link true, selection true"}));
    EXPECT_THAT(outcome.errors, testing::Not(testing::HasSubstr("rivate"))) << outcome.errors;
}

// Chromium names the caller by its origin, and may add a parent window after it; Firefox passes
// the host manifest's path and then the extension's id. The browser keeps its end of the pipe
// open after the message, so the host must stop reading at the message's end.
TEST_F(NativeMessagingTest, SharesForTheExtensionInEitherBrowserWithoutWaitingForTheInputToEnd) {
    launcher = {"/bin/sh", "-c", "{ cat; cat /dev/zero; } | \"$0\" \"$@\""};
    for (const std::vector<std::string>& caller :
         {std::vector<std::string>{kOrigin}, std::vector<std::string>{kOrigin, "--parent-window=7"},
          std::vector<std::string>{"/usr/lib/mozilla/native-messaging-hosts/"
                                   "com.ketterly.vantorix.jotflare.json",
                                   kFirefoxId}}) {
        SCOPED_TRACE(testing::PrintToString(caller));
        forgetShare();
        const Outcome outcome = host(caller, frame(kLinkShare));
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(reply(outcome), json::parse(R"({"ok": true, "posted": true})"));
        EXPECT_EQ(awaitWakeUp(), "kemra://jot-flare\n");
        const auto found = posts();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].share, json::parse(R"({"text": "", "folders": 0,
            "links": [{"url": "https://example.com/private-link", "title": "Private link text"}]})"));
    }
}

// The addresses of a browser's page and link shares are shared as its share sheet's URL objects
// hold them, whatever the query or fragment holds, and never with a user name or password.
TEST_F(NativeMessagingTest, SharesEveryAddressThatABrowserGives) {
    for (const auto& address : browser_addresses::kAddresses) {
        SCOPED_TRACE(address.name);
        const json url = {{"url", address.given}};
        const json results = {{"url", address.given}, {"title", "T"}, {"selection", "S"}};
        const json urlAttachment = {{"types", {"public.url"}}, {"items", {{"public.url", url}}}};
        const json page = {
            {"types", {"com.apple.property-list"}},
            {"items",
             {{"com.apple.property-list",
               {{"dictionary", {{"NSExtensionJavaScriptPreprocessingResultsKey", results}}}}}}}};
        const json titled = {{"url", address.shared}, {"title", "T"}};
        struct Way {
            const char* name;
            json request;
            json share;
        };
        for (const Way& way :
             {Way{"page",
                  {{"items", {{{"attachments", {page, urlAttachment}}}}}},
                  {{"text", "S"}, {"links", {titled}}, {"folders", 0}}},
              Way{"link",
                  {{"items", {{{"contentText", "T"}, {"attachments", {urlAttachment}}}}}},
                  {{"text", ""}, {"links", {titled}}, {"folders", 0}}}}) {
            SCOPED_TRACE(way.name);
            forgetShare();
            const Outcome outcome = host({kOrigin}, frame(way.request.dump()));
            EXPECT_EQ(reply(outcome), json::parse(R"({"ok": true, "posted": true})"))
                << outcome.errors;
            const auto found = posts();
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].share, way.share);
        }
    }
}

// A request can complete without a post: a page whose only address the share does not keep (a
// browser's own page), or a mailbox that cannot be made. The reply must not pass that for a post.
TEST_F(NativeMessagingTest, ACompletedRequestThatPostedNothingSaysSo) {
    const std::string ownPage = R"({"items": [{"attachments": [
        {"types": ["public.url"], "items": {"public.url": {"url": "chrome://settings/"}}}]}]})";
    struct Case {
        const char* name;
        std::string request;
        bool containerIsAFile;
    };
    for (const Case& c : {Case{"ABrowsersOwnPage", ownPage, false},
                          Case{"AMailboxThatCannotBeMade", kLinkShare, true}}) {
        SCOPED_TRACE(c.name);
        forgetShare();
        if (c.containerIsAFile) {
            fixture::writeFile(container, "not a folder");
        }
        const Outcome outcome = host({kOrigin}, frame(c.request));
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(reply(outcome), json::parse(R"({"ok": true, "posted": false})"));
        if (c.containerIsAFile) {
            fs::remove(container);
        }
        EXPECT_TRUE(posts().empty());
    }
}

struct Refused {
    const char* name;
    std::vector<std::string> caller;
    std::string input;
    std::string reason;  // what the reply's error begins with
};

TEST_F(NativeMessagingTest, RefusesWithAReplyAndNeitherPostsNorWakes) {
    // A file that a refused request names: neither its text nor whether it exists may show.
    fixture::writeFile(folder / "secret.txt", "private file text");
    const std::string file = "a browser share cannot name a local file";
    const std::string caller = "the caller is not the Vantorix extension";
    const auto provider = [this](const std::string& json) {
        return frame(expand(R"({"items": [{"attachments": [)" + json + "]}]}"));
    };
    const std::vector<Refused> cases = {
        {"LengthPastTheLimit",
         {kOrigin},
         frame(64 * 1024 * 1024 + 1, "{}"),
         "the message is longer than 64 MiB"},
        {"LengthAtTheLimitCutShort",
         {kOrigin},
         frame(64 * 1024 * 1024, "{\"i"),
         "the message ended early"},
        {"NoInput", {kOrigin}, "", "the message ended early"},
        {"PartOfALength", {kOrigin}, std::string("\x05\x00", 2), "the message ended early"},
        {"ALengthAlone", {kOrigin}, frame(10, ""), "the message ended early"},
        {"ThreeBytesOfTen", {kOrigin}, frame(10, "{\"i"), "the message ended early"},
        {"NotJSON",
         {kOrigin},
         frame("private"),
         "the request is not a share: manifest: not JSON: parse error at line 1, column 1"},
        {"NestedPastTheLimit",
         {kOrigin},
         frame(std::string(64 * 1024 * 1024, '[')),
         "the request is not a share: manifest: nested more than 512 levels deep"},
        {"JunkAfterANul",
         {kOrigin},
         frame(std::string(R"({"items": []})"
                           "\0private",
                           21)),
         "the request is not a share: manifest: not JSON: a NUL byte at byte 14"},
        {"NotAShare",
         {kOrigin},
         provider(R"({"types": ["public.url"],
             "items": {"public.url": {"url": "private words"}}})"),
         "the request is not a share: items[0].attachments[0].items[key #1]: not a URL"},
        {"AFileURL",
         {kOrigin},
         provider(R"({"types": ["public.plain-text"],
             "items": {"public.plain-text": {"fileURL": "{folder}/secret.txt"}}})"),
         file},
        {"AFileURLOfNothing",
         {kOrigin},
         provider(R"({"types": ["public.plain-text"],
             "items": {"public.plain-text": {"fileURL": "{folder}/missing.txt"}}})"),
         file},
        {"AFileRepresentation",
         {kOrigin},
         provider(R"({"types": ["public.plain-text"],
             "fileRepresentations": {"public.plain-text": {"path": "{folder}/secret.txt"}}})"),
         file},
        // A text loader reads the file behind a file URL, and the copier copies it.
        {"ATextThatIsAFileURL",
         {kOrigin},
         provider(R"({"types": ["public.plain-text"],
             "items": {"public.plain-text": {"url": "file://{folder}/secret.txt"}}})"),
         file},
        {"AFileURLType",
         {kOrigin},
         provider(R"({"types": ["public.file-url"],
             "items": {"public.file-url": {"url": "file://{folder}/secret.txt"}}})"),
         file},
        {"AFileProvider",
         {kOrigin},
         provider(R"({"types": ["public.png"],
             "items": {"public.png": {"dataBase64": "iVBORw=="}}})"),
         file},
        {"AnotherExtension",
         {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"},
         frame(kLinkShare),
         caller},
        {"TheOriginWithoutItsSlash",
         {kOrigin.substr(0, kOrigin.size() - 1)},
         frame(kLinkShare),
         caller},
        {"NoCaller", {}, frame(kLinkShare), caller},
        {"TheFirefoxIdFirst", {kFirefoxId}, frame(kLinkShare), caller},
        {"TheFirefoxIdAfterNoPath", {"private", kFirefoxId}, frame(kLinkShare), caller},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        forgetShare();
        const Outcome outcome = host(refused.caller, refused.input);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        const json answer = reply(outcome);
        ASSERT_TRUE(answer.is_object()) << outcome.output;
        EXPECT_EQ(answer.size(), 2u) << answer;
        EXPECT_EQ(answer["ok"], false) << answer;
        const std::string reason = answer.value("error", "");
        EXPECT_THAT(reason, testing::StartsWith(refused.reason));
        EXPECT_EQ(lines(outcome.errors),
                  std::vector<std::string>{"error: Browser share refused: " + reason});
        EXPECT_THAT(outcome.errors + reason, testing::Not(testing::HasSubstr("rivate")));
        EXPECT_TRUE(posts().empty());
        EXPECT_FALSE(fs::exists(opened));
    }
}

// The extension's channel holds the extension's messages alone; the host's own line goes to a
// category of the front ends.
TEST_F(NativeMessagingTest, TheHostsOwnLinesHaveACategoryOfTheirOwn) {
    useFakeJournal();
    const std::vector<std::string> caller = {"--log", "journal", "--opener", opener, "--", kOrigin};
    Outcome outcome =
        run({"--log", "journal", "--opener", opener, "--", "someone else"}, frame(kLinkShare));
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(journaled(),
              "front-end\tBrowser share refused: the caller is not the Vantorix extension\n");

    fs::remove(journal());
    outcome = run(caller, frame(kLinkShare));
    EXPECT_EQ(reply(outcome), json::parse(R"({"ok": true, "posted": true})"));
    EXPECT_EQ(lines(journaled()),
              (std::vector<std::string>{
                  "share\tShared item types: public.url",
                  "share\tShared items posted: 1 link(s), 0 of 0 file(s), text false"}));
}

// A session that ends while the host shares stops it as it stops jotflare-share: before the post
// nothing is left, nothing woken and nothing replied; once the share folder has its final name
// the signal changes nothing, and the browser hears of the post.
TEST_F(NativeMessagingTest, ASignalStopsTheShareOnlyBeforeItIsPosted) {
    struct Case {
        const char* at;  // the log line at which SIGTERM comes
        bool posted;
    };
    for (const Case& c : {Case{"Shared item types", false}, Case{"Shared items posted", true}}) {
        SCOPED_TRACE(c.at);
        forgetShare();
        useFakeJournal(SIGTERM, c.at);
        const Outcome outcome =
            run({"--log", "journal", "--opener", opener, "--", kOrigin}, frame(kLinkShare));
        EXPECT_EQ(outcome.signal, 0);
        if (c.posted) {
            EXPECT_EQ(outcome.status, 0) << outcome.errors;
            EXPECT_EQ(reply(outcome), json::parse(R"({"ok": true, "posted": true})"));
            EXPECT_EQ(posts().size(), 1u);
            EXPECT_EQ(awaitWakeUp(), "kemra://jot-flare\n");
        } else {
            EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.errors;
            EXPECT_EQ(outcome.output, "");
            EXPECT_TRUE(posts().empty());
            EXPECT_FALSE(fs::exists(opened));
        }
    }
}

// Out of threads, the host still answers the browser, which would otherwise wait for ever.
TEST_F(NativeMessagingTest, AThreadThatCannotStartIsReplied) {
    for (int n = 1; n <= 32; ++n) {
        SCOPED_TRACE("thread " + std::to_string(n));
        forgetShare();
        failThread(n);
        const Outcome outcome = host({kOrigin}, frame(kLinkShare));
        if (!threadFailed()) {
            EXPECT_GT(n, 1);
            EXPECT_EQ(reply(outcome), json::parse(R"({"ok": true, "posted": true})"));
            break;
        }
        EXPECT_EQ(outcome.status, 70);
        EXPECT_EQ(reply(outcome), json::parse(R"({"ok": false,
                      "error": "cannot start a thread: Resource temporarily unavailable"})"));
        EXPECT_TRUE(posts().empty());
        EXPECT_FALSE(fs::exists(opened));
    }
}

TEST_F(NativeMessagingTest, ARefusedOptionIsReplied) {
    const Outcome outcome = run({"--log", "loud", kOrigin}, frame(kLinkShare));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(
        reply(outcome),
        json::parse(R"({"ok": false, "error": "--log: loud is not journal, stderr or off"})"));
    EXPECT_EQ(outcome.errors, "jotflare-share-host: --log: loud is not journal, stderr or off\n");
    EXPECT_TRUE(posts().empty());
    EXPECT_FALSE(fs::exists(opened));
}

// The browser has gone by the time the share is done: the share stays, the process ends without
// a signal and says why.
TEST_F(NativeMessagingTest, AReplyThatCannotBeWrittenIsNoCrash) {
    const Outcome outcome =
        host({kOrigin}, frame(kLinkShare), {.output = program::Stream::closedPipe});
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 74);
    EXPECT_THAT(outcome.errors,
                testing::HasSubstr("jotflare-share-host: cannot write the reply: Broken pipe\n"));
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(awaitWakeUp(), "kemra://jot-flare\n");
}

}  // namespace
