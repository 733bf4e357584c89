#pragma once
// What both front ends share: one share run as the share sheet runs it, and the exit statuses
// that tell its outcome.

#include "cli/CommandLine.h"

#include <Foundation/NSExtensionContext.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// Exit statuses of the programs.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInternalFault = 70;
inline constexpr int kExitOutputFailed = 74;

// A share that could not start for want of a resource (a thread): nothing of it was made. Its
// message says what failed, in a few words.
class StartFailure : public std::runtime_error {
  public:
    explicit StartFailure(const std::string& what) : std::runtime_error(what) {}
};

// What one share ended with.
struct ShareRun {
    bool completed = false;  // the request was completed
    bool posted = false;     // a share folder of this run's has its final name in the mailbox
};

// Runs the extension on `items` as the share sheet does: hands the controller its request, loads
// its view (which starts the share task) and runs the main executor until the task has ended. The
// log goes where `log` says, the wake-up runs `opener`, and the group container is found in the
// environment. An interruption ends the process from its own thread, with nothing of this run's
// share left behind; when standard error is a terminal, the run ends with a line that begins with
// `program`. Throws only for an internal fault. Must be called on the thread that is to be the
// main thread, at most once per process, before any other thread exists. Every thread that the
// share needs is started before any of it, so that one that cannot start throws StartFailure with
// nothing made. On a terminal, copies that take long show a progress line (cli/Progress.h).
// With `notify`, the run ends with a desktop notification of its outcome, and the closing line
// goes to standard error also when that is no terminal, for the program that started it.
ShareRun runShare(std::string_view program, LogChoice log, const std::string& opener,
                  NSExtensionContext::Items items, bool notify = false);

}  // namespace cli
