#pragma once

#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The desktop's services for opening things.
class NSWorkspace {
  public:
    virtual ~NSWorkspace() = default;

    // The program that the default workspace opens URLs with.
    static constexpr std::string_view kDefaultOpener = "xdg-open";

    // The process-wide workspace: one that opens URLs with kDefaultOpener unless another was set.
    static std::shared_ptr<NSWorkspace> sharedWorkspace();
    // Puts `workspace` in place of the shared one (nullptr restores the default).
    static void setSharedWorkspace(std::shared_ptr<NSWorkspace> workspace);

    // Runs `start`, the start of an opener program, and answers what it answered, or answers false
    // without running it. It is held while the program starts, not while it runs.
    using StartGuard = std::function<bool(const std::function<bool()>& start)>;

    // Told, in one short sentence, why an opener program could not be started.
    using StartFailure = std::function<void(const std::string& reason)>;

    // A workspace that opens a URL by starting `program URL` directly (no shell) and returning, as
    // the system does: the program is never waited for, and never this process's child. It starts
    // in a session of its own, with standard input, output and error on /dev/null, no signal
    // blocked and SIGPIPE, SIGINT, SIGTERM, SIGHUP and SIGCHLD at their default actions, whatever
    // this process does with them. `startGuard`, when given, decides each start (a program that is
    // refused counts as one that failed); `startFailure` hears of a program that could not start.
    static std::shared_ptr<NSWorkspace> withOpener(std::string program, StartGuard startGuard = {},
                                                   StartFailure startFailure = {});

    // openURL: true when the URL was handed on (for the opener program: it started).
    virtual bool openURL(const URL& url) = 0;
};
