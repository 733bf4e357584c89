#pragma once
// Runs the built jotflare-share program (JOTFLARE_SHARE_PROGRAM) as a person or a script would,
// with its group container and temporary folder inside a fixture folder, and reads the mailbox
// as the main application would.

#include "tests/support/Fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace program {

using nlohmann::json;
namespace fs = std::filesystem;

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

    // One folder of the mailbox as the main application would read it.
    struct Post {
        std::string name;
        json share;  // discarded when share.json is missing or not JSON
        // Everything else in the folder by relative path: a file's bytes, "<folder>" for a folder.
        std::map<std::string, std::string> files;
    };

    // Every entry of the mailbox, in no particular order.
    std::vector<Post> posts() const {
        std::vector<Post> found;
        const fs::path mailbox = fs::path(container) / "JotFlareShares";
        if (!fs::is_directory(mailbox)) {
            return found;
        }
        for (const auto& entry : fs::directory_iterator(mailbox)) {
            Post post{entry.path().filename().string(),
                      json::parse(fixture::readFile(entry.path() / "share.json"), nullptr, false),
                      {}};
            if (entry.is_directory()) {
                for (const auto& inside : fs::recursive_directory_iterator(entry.path())) {
                    const auto name = fs::relative(inside.path(), entry.path()).generic_string();
                    if (name != "share.json") {
                        post.files[name] =
                            inside.is_directory() ? "<folder>" : fixture::readFile(inside.path());
                    }
                }
            }
            found.push_back(std::move(post));
        }
        return found;
    }

    // What every completed share shows, posted or not: exit status 0, nothing on standard output,
    // the application woken once, and no temporary copy of a file representation left behind.
    void expectCompleted(const Outcome& outcome) const {
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(fixture::readFile(opened), "kemra://jot-flare\n");
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with("jotflare-share.")) << name;
        }
    }

    // Forgets an earlier share of the same test: its mailbox and its wake-up.
    void forgetShare() const {
        fs::remove_all(container);
        fs::remove(opened);
    }

    // `text` with every "{folder}" standing for the fixture's folder.
    std::string expand(std::string text) const {
        const std::string mark = "{folder}";
        const std::string path = folder.path().string();
        for (auto at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + path.size())) {
            text.replace(at, mark.size(), path);
        }
        return text;
    }

    fixture::TemporaryFolder folder;
    std::string opener = folder / "opener";
    std::string opened = folder / "opened";
    std::string container = folder / "container";
};

// The lines of a log, without their line breaks.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

// The final name of a share folder.
inline constexpr const char* kShareFolderName =
    "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

}  // namespace program
