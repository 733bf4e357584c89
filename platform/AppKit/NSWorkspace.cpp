#include "AppKit/NSWorkspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace {

class OpenerWorkspace final : public NSWorkspace {
  public:
    explicit OpenerWorkspace(std::string program) : program_(std::move(program)) {}

    bool openURL(const URL& url) override {
        std::string program = program_;
        std::string argument = url.absoluteString();
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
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

std::shared_ptr<NSWorkspace> NSWorkspace::withOpener(std::string program) {
    return std::make_shared<OpenerWorkspace>(std::move(program));
}
