/*
 * Starts the opener program for a URL and turns its exit into a yes or no. openURL prepares the
 * child's signal state, spawns it inside unlessInterrupted, then blocks until it ends. Only the
 * spawn is guarded: a child that has started is waited for.
 */
#include "cli/Opener.h"

#include "cli/Interruption.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace cli {
namespace {

// Frees the attributes of one spawn.
struct SpawnAttributes {
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
};

class Opener final : public NSWorkspace {
  public:
    explicit Opener(std::string program) : program_(std::move(program)) {}

    bool openURL(const URL& url) override {
        std::string program = program_;
        std::string argument = url.absoluteString();
        char* argv[] = {program.data(), argument.data(), nullptr};

        // This process ignores SIGPIPE and blocks the interruptions for their own thread; a
        // program started from it would inherit both.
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
        // Without these flags posix_spawnp would ignore the mask and the default set stored above.
        posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t child = 0;
        const bool started = unlessInterrupted([&] {
            return posix_spawnp(&child, program.c_str(), nullptr, &spawn.attributes, argv,
                                environ) == 0;
        });
        if (!started) {
            return false;
        }
        int status = 0;
        // A signal handled during the wait makes waitpid fail with EINTR while the child still
        // runs, so the wait is repeated; giving up there would leave the child unreaped.
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        // A child killed by a signal has no exit status and counts as a failure.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    std::string program_;
};

}  // namespace

std::shared_ptr<NSWorkspace> interruptibleOpener(std::string program) {
    return std::make_shared<Opener>(std::move(program));
}

}  // namespace cli
