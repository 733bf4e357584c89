#include "AppKit/NSWorkspace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace {

// Frees the attributes and file actions of one spawn.
struct Spawn {
    Spawn() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&files);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t files;
};

class OpenerWorkspace final : public NSWorkspace {
  public:
    OpenerWorkspace(std::string program, StartGuard startGuard, StartFailure startFailure)
        : program_(std::move(program)),
          startGuard_(std::move(startGuard)),
          startFailure_(std::move(startFailure)) {}

    bool openURL(const URL& url) override {
        std::string program = program_;
        std::string argument = url.absoluteString();
        char* argv[] = {program.data(), argument.data(), nullptr};

        // The opener is a program of its own, as what the system starts to open a URL is: it
        // must not inherit what this process blocks or ignores for itself, nor its terminal, nor
        // any end of its pipes (a browser that it starts may outlive this process by hours).
        Spawn spawn;
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigmask(&spawn.attributes, &none);
        posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
        posix_spawnattr_setflags(
            &spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_addopen(&spawn.files, STDIN_FILENO, "/dev/null", O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&spawn.files, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&spawn.files, STDIN_FILENO, STDERR_FILENO);

        int failure = 0;
        const auto start = [&] {
            failure = startDetached(program, spawn, argv);
            return failure == 0;
        };
        if (startGuard_ ? startGuard_(start) : start()) {
            return true;
        }
        if (failure != 0 && startFailure_) {
            startFailure_(program_ + ": " + std::strerror(failure));
        }
        return false;
    }

  private:
    // Starts the program as the child of a short-lived child of this process, which is waited
    // for at once: the program is never this process's child, so it is never waited for and
    // never left a zombie. Answers 0, or the errno value of what failed. The short-lived child
    // shares this process's memory until it ends (vfork), as posix_spawnp's own child does: a
    // fork would copy the page tables of the whole process, some tens of milliseconds for a
    // share that holds a hundred megabytes, and it does nothing but start the program and end.
    static int startDetached(const std::string& program, Spawn& spawn, char* argv[]) {
        const pid_t middle = vfork();
        if (middle < 0) {
            return errno;
        }
        if (middle == 0) {
            pid_t child = 0;
            const int code = posix_spawnp(&child, program.c_str(), &spawn.files, &spawn.attributes,
                                          argv, environ);
            _exit(code);
        }
        int status = 0;
        while (waitpid(middle, &status, 0) < 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
        if (!WIFEXITED(status)) {
            return ECHILD;
        }
        return WEXITSTATUS(status);
    }

    std::string program_;
    StartGuard startGuard_;
    StartFailure startFailure_;
};

std::mutex& lock() {
    static std::mutex instance;
    return instance;
}

std::shared_ptr<NSWorkspace>& shared() {
    static std::shared_ptr<NSWorkspace> instance;
    return instance;
}

}  // namespace

std::shared_ptr<NSWorkspace> NSWorkspace::sharedWorkspace() {
    std::lock_guard guard(lock());
    if (!shared()) {
        shared() = withOpener(std::string(kDefaultOpener));
    }
    return shared();
}

void NSWorkspace::setSharedWorkspace(std::shared_ptr<NSWorkspace> workspace) {
    std::lock_guard guard(lock());
    shared() = std::move(workspace);
}

std::shared_ptr<NSWorkspace> NSWorkspace::withOpener(std::string program, StartGuard startGuard,
                                                     StartFailure startFailure) {
    return std::make_shared<OpenerWorkspace>(std::move(program), std::move(startGuard),
                                             std::move(startFailure));
}
