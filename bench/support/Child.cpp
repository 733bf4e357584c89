/*
 * Runs one program as a child process and measures it. The argument and environment arrays are
 * built first, then the child starts by fork and exec or by posix_spawnp, with its three standard
 * streams on the given paths. Both ways meet at one wait, which yields the elapsed seconds, the
 * raw wait status and the peak memory.
 */
#include "bench/support/Child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace bench {

namespace {

// The result borrows the strings' own buffers, so `strings` must outlive it unchanged. Entries of
// `more` follow them, so a variable set for the child precedes an inherited one of the same name.
// The closing null is the end mark exec needs.
std::vector<char*> pointers(const std::vector<std::string>& strings, char** more = nullptr) {
    std::vector<char*> list;
    for (const auto& string : strings) {
        list.push_back(const_cast<char*>(string.c_str()));
    }
    for (; more != nullptr && *more != nullptr; ++more) {
        list.push_back(*more);
    }
    list.push_back(nullptr);
    return list;
}

// In a forked child: the stream `descriptor` onto `path`, or the end of the child.
void redirect(int descriptor, const std::string& path) {
    const int opened = open(
        path.c_str(), descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
    // and flush a second time.
    if (opened < 0 || dup2(opened, descriptor) < 0) {
        _exit(127);
    }
    // If the stream was closed beforehand, open may return that very number, and closing it would
    // undo the redirection.
    if (opened != descriptor) {
        close(opened);
    }
}

}  // namespace

Exit run(const Child& child, bool mustSucceed) {
    if (child.arguments.empty()) {
        throw std::invalid_argument("no program to run");
    }
    const std::vector<char*> argv = pointers(child.arguments);
    const std::vector<char*> envp = pointers(child.environment, environ);
    const std::string& program = child.arguments.front();

    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (child.forked) {
        pid = fork();
        if (pid < 0) {
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
        }
        if (pid == 0) {
            redirect(STDIN_FILENO, child.input);
            redirect(STDOUT_FILENO, child.output);
            redirect(STDERR_FILENO, child.error);
            execvpe(argv[0], argv.data(), envp.data());
            // Reached only when exec fails; the parent sees it as exit status 127, not as a start
            // error.
            _exit(127);
        }
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, child.input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, child.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, child.error.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned =
            posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number itself, so errno is not consulted.
        if (spawned != 0) {
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
        }
    }
    int status = 0;
    rusage usage{};
    // wait4 reports this child's usage alone; a signal that interrupts it only restarts the wait.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // The status is still encoded: an exit with 1 shows as 256 in the message.
    if (mustSucceed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        throw std::runtime_error(program + " failed (status " + std::to_string(status) + ")");
    }
    return {seconds.count(), status, usage.ru_maxrss};
}

}  // namespace bench
