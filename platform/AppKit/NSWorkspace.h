#pragma once

#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <string>

// The desktop's services for opening things.
class NSWorkspace {
  public:
    virtual ~NSWorkspace() = default;

    // The process-wide workspace: one that opens URLs with "xdg-open" unless another was set.
    static std::shared_ptr<NSWorkspace> sharedWorkspace();
    // Puts `workspace` in place of the shared one (nullptr restores the default).
    static void setSharedWorkspace(std::shared_ptr<NSWorkspace> workspace);

    // Runs `start`, the start of an opener program, and answers what it answered, or answers false
    // without running it. It is held while the program starts, not while it runs.
    using StartGuard = std::function<bool(const std::function<bool()>& start)>;

    // A workspace that opens a URL by running `program URL` directly (no shell) and waiting for it.
    // The program starts with no signal blocked and SIGPIPE, SIGINT, SIGTERM and SIGHUP at their
    // default actions, whatever this process does with them. `startGuard`, when given, decides
    // each start (a program that is refused counts as one that failed).
    static std::shared_ptr<NSWorkspace> withOpener(std::string program, StartGuard startGuard = {});

    // openURL: true when the URL was opened (for the opener program: it ran and exited with 0).
    virtual bool openURL(const URL& url) = 0;
};
