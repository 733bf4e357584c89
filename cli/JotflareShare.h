#pragma once
// The jotflare-share program: plays the share sheet's part for one share.

#include "cli/CommandLine.h"

#include <Foundation/NSExtensionContext.h>
#include <os/Log.h>

#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// Exit statuses of the program.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInternalFault = 70;
inline constexpr int kExitOutputFailed = 74;

// The text of `--help`.
const std::string& usageText();

// Runs the program with the arguments after its name. `input` is read for `--items -`; `output`
// gets the help and version texts; `errors` gets the one line of a refused input or an internal
// fault. Answers kExitCompleted once the share request was completed, kExitUsage for a refused
// argument or manifest (then nothing was shared and the opener did not run), kExitInternalFault
// when the share ended without completing the request, kExitOutputFailed when the help or version
// text could not be written to `output`. Never throws. Must be called on the thread that is to be
// the main thread, and at most once for a share per process: the log sink, the workspace and the
// group container it sets are process-wide.
int runJotflareShare(std::span<const std::string> arguments, std::istream& input,
                     std::ostream& output, std::ostream& errors);

// The log sink that `choice` names, the default resolved: the journal where it runs, else
// standard error.
std::shared_ptr<os::LogSink> logSinkFor(LogChoice choice);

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
// nothing made.
ShareRun runShare(std::string_view program, LogChoice log, const std::string& opener,
                  NSExtensionContext::Items items);

}  // namespace cli
