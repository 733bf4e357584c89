#include "AppKit/NSWorkspace.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace {

// Frees the attributes of one spawn.
struct SpawnAttributes {
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
};

class OpenerWorkspace final : public NSWorkspace {
  public:
    OpenerWorkspace(std::string program, StartGuard startGuard)
        : program_(std::move(program)), startGuard_(std::move(startGuard)) {}

    bool openURL(const URL& url) override {
        std::string program = program_;
        std::string argument = url.absoluteString();
        char* argv[] = {program.data(), argument.data(), nullptr};

        // The opener is a program of its own: it must not inherit what this process blocks or
        // ignores for itself.
        SpawnAttributes spawn;
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigmask(&spawn.attributes, &none);
        posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
        posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t child = 0;
        const auto start = [&] {
            return posix_spawnp(&child, program.c_str(), nullptr, &spawn.attributes, argv,
                                environ) == 0;
        };
        if (!(startGuard_ ? startGuard_(start) : start())) {
            return false;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    std::string program_;
    StartGuard startGuard_;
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
        shared() = withOpener("xdg-open");
    }
    return shared();
}

void NSWorkspace::setSharedWorkspace(std::shared_ptr<NSWorkspace> workspace) {
    std::lock_guard guard(lock());
    shared() = std::move(workspace);
}

std::shared_ptr<NSWorkspace> NSWorkspace::withOpener(std::string program, StartGuard startGuard) {
    return std::make_shared<OpenerWorkspace>(std::move(program), std::move(startGuard));
}
