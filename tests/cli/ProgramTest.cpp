// Runs the built jotflare-share program as a person or a script would.

#include "tests/support/Fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // the exit status, -1 when the program did not exit normally
    std::string output;
    std::string errors;
};

// Frees the file actions of one spawn.
struct FileActions {
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t actions;
};

class ProgramTest : public testing::Test {
  protected:
    ProgramTest() {
        // The opener notes each argument it gets on a line of its own.
        fixture::writeFile(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                       opened + "\"; done\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }

    // Runs the program with `arguments`, standard input from `input`, and an environment whose
    // group container lies inside the fixture, so that no share reaches a real mailbox.
    Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
        fixture::writeFile(folder / "stdin", input);
        std::vector<std::string> words = {JOTFLARE_SHARE_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);

        std::vector<std::string> variables = {"JOTFLARE_GROUP_CONTAINER=" + container,
                                              "TMPDIR=" + folder.path().string()};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            if (!text.starts_with("JOTFLARE_GROUP_CONTAINER=") && !text.starts_with("TMPDIR=")) {
                variables.push_back(text);
            }
        }
        std::vector<char*> envp;
        for (auto& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);

        FileActions files;
        const std::string in = folder / "stdin";
        const std::string out = folder / "stdout";
        const std::string err = folder / "stderr";
        posix_spawn_file_actions_addopen(&files.actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files.actions, 1, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files.actions, 2, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        Outcome outcome;
        if (posix_spawn(&child, argv[0], &files.actions, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot run " << argv[0];
            return outcome;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.output = fixture::readFile(out);
        outcome.errors = fixture::readFile(err);
        return outcome;
    }

    fixture::TemporaryFolder folder;
    std::string opener = folder / "opener";
    std::string opened = folder / "opened";
    std::string container = folder / "container";
};

TEST_F(ProgramTest, SharesThenWakesTheApplicationOnce) {
    const Outcome outcome = run({"--text", "hello", "--log", "stderr", "--opener", opener});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(fixture::readFile(opened), "kemra://jot-flare\n");
    // The front end creates nothing in the group container; only a post would.
    EXPECT_FALSE(std::filesystem::exists(container));
}

TEST_F(ProgramTest, SharesTheItemsOfAManifestFromStandardInput) {
    const std::string manifest = R"({"items": [{"contentText": "c", "attachments": [
        {"types": ["public.url"], "items": {"public.url": {"url": "https://example.com"}}}]}]})";
    const Outcome outcome = run({"--log=off", "--opener", opener, "--items", "-"}, manifest);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(fixture::readFile(opened), "kemra://jot-flare\n");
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

TEST_F(ProgramTest, CompletesWhenTheOpenerIsMissing) {
    const Outcome outcome =
        run({"--log", "off", "--opener", folder / "no-such-opener", "--text", "hello"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
}

}  // namespace
