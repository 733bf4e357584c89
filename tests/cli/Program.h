#pragma once
// Runs the built jotflare-share program (JOTFLARE_SHARE_PROGRAM) as a person or a script would,
// with its group container and temporary folder inside a fixture folder, and reads the mailbox
// as the main application would.

#include "tests/support/Fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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
    int signal = 0;   // the signal that ended the program, 0 when it exited
    std::string output;
    std::string errors;  // from a terminal: without the carriage returns that it adds
};

// Where the program's standard output or standard error goes.
enum class Stream {
    file,        // a file, read back into the outcome
    closedPipe,  // a pipe whose reader has gone
    full,        // /dev/full
    terminal,    // a pseudo-terminal, read back into the outcome
};

struct Streams {
    Stream output = Stream::file;
    Stream errors = Stream::file;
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
    Outcome run(const std::vector<std::string>& arguments, const std::string& input = "",
                Streams streams = {}) {
        fixture::writeFile(folder / "stdin", input);
        std::vector<std::string> words = launcher;
        words.push_back(JOTFLARE_SHARE_PROGRAM);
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
        std::vector<int> parentEnds;  // closed once the child has its own
        int terminal = -1;            // the terminal's master side, read by this process
        const auto direct = [&](int descriptor, Stream stream, const std::string& file) {
            switch (stream) {
                case Stream::file:
                    posix_spawn_file_actions_addopen(&files.actions, descriptor, file.c_str(),
                                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    break;
                case Stream::closedPipe: {
                    int ends[2];
                    if (pipe2(ends, O_CLOEXEC) != 0) {
                        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
                        return;
                    }
                    ::close(ends[0]);
                    posix_spawn_file_actions_adddup2(&files.actions, ends[1], descriptor);
                    parentEnds.push_back(ends[1]);
                    break;
                }
                case Stream::full:
                    posix_spawn_file_actions_addopen(&files.actions, descriptor, "/dev/full",
                                                     O_WRONLY, 0);
                    break;
                case Stream::terminal: {
                    // One terminal for both streams, as a person's shell gives.
                    if (terminal < 0) {
                        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
                            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
                            return;
                        }
                    }
                    posix_spawn_file_actions_addopen(&files.actions, descriptor, ptsname(terminal),
                                                     O_RDWR | O_NOCTTY, 0);
                    break;
                }
            }
        };
        direct(1, streams.output, out);
        direct(2, streams.errors, err);
        pid_t child = 0;
        Outcome outcome;
        const int spawned =
            posix_spawn(&child, argv[0], &files.actions, nullptr, argv.data(), envp.data());
        for (const int end : parentEnds) {
            ::close(end);
        }
        if (spawned != 0) {
            ADD_FAILURE() << "cannot run " << argv[0];
            if (terminal >= 0) {
                ::close(terminal);
            }
            return outcome;
        }
        if (whileRunning) {
            whileRunning(child);
        }
        // Read while the program runs, so that a full terminal never holds it up; the terminal
        // reads EIO once the program's side is closed.
        std::string shown;
        if (terminal >= 0) {
            char buffer[4096];
            for (;;) {
                const ssize_t count = ::read(terminal, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count <= 0) {
                    break;
                }
                shown.append(buffer, static_cast<std::size_t>(count));
            }
            ::close(terminal);
            std::erase(shown, '\r');
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        outcome.output = streams.output == Stream::terminal ? shown
                         : streams.output == Stream::file   ? fixture::readFile(out)
                                                            : "";
        outcome.errors = streams.errors == Stream::terminal ? shown
                         : streams.errors == Stream::file   ? fixture::readFile(err)
                                                            : "";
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
        EXPECT_EQ(awaitWakeUp(), "kemra://jot-flare\n");
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with("jotflare-share.")) << name;
        }
    }

    // What the opener recorded, once it has recorded a line: the program starts it and never
    // waits for it, so it may still be running when the program has ended. Gives up after a
    // minute, for an opener that never ran.
    std::string awaitWakeUp(const std::string& record = "") const {
        const std::string file = record.empty() ? opened : record;
        for (int i = 0; i < 6000; ++i) {
            const std::string text = fs::exists(file) ? fixture::readFile(file) : "";
            if (text.ends_with('\n')) {
                return text;
            }
            usleep(10000);
        }
        return fs::exists(file) ? fixture::readFile(file) : "";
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

#ifdef JOTFLARE_FAKE_JOURNAL
    // Runs the program with a journal that keeps each record as "CATEGORY<TAB>MESSAGE" in
    // `journal()`, and, when `signal` is given, sends the program that signal as it logs the line
    // that begins with `at`. Give the program "--log journal".
    void useFakeJournal(int signal = 0, const std::string& at = "") {
        launcher = {"/usr/bin/env", "LD_PRELOAD=" JOTFLARE_FAKE_JOURNAL,
                    "ASAN_OPTIONS=verify_asan_link_order=0", "JOTFLARE_JOURNAL_FILE=" + journal()};
        if (signal != 0) {
            launcher.push_back("JOTFLARE_SIGNAL=" + std::to_string(signal));
            launcher.push_back("JOTFLARE_SIGNAL_AT=" + at);
        }
    }
    // The records of the fake journal.
    std::string journaled() const {
        return fs::exists(journal()) ? fixture::readFile(journal()) : "";
    }
    std::string journal() const {
        return folder / "journal";  // in the test's folder, removed with it
    }
#endif

#ifdef JOTFLARE_FAILING_THREADS
    // Runs the program on a system where its `n`th thread creation fails with EAGAIN. True, after
    // the run, when the program got that far.
    void failThread(int n) {
        fs::remove(threadMark());
        launcher = {"/usr/bin/env", "LD_PRELOAD=" JOTFLARE_FAILING_THREADS,
                    "ASAN_OPTIONS=verify_asan_link_order=0",
                    "JOTFLARE_FAIL_THREAD=" + std::to_string(n),
                    "JOTFLARE_FAIL_THREAD_MARK=" + threadMark()};
    }
    bool threadFailed() const {
        return fs::exists(threadMark());  // the shim leaves it when it fails a creation
    }
    std::string threadMark() const {
        return folder / "thread-failed";  // in the test's folder, removed with it
    }
#endif

    // What runs the program, with the program and its arguments after it: nothing, or a shell
    // script that gets them as "$0" and "$@".
    std::vector<std::string> launcher;
    // Called with the program's process once it has started, before it is waited for.
    std::function<void(pid_t)> whileRunning;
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
