#pragma once
// The jotflare-share program: plays the share sheet's part for one share.

#include "cli/ShareRun.h"

#include <iosfwd>
#include <span>
#include <string>

namespace cli {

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

}  // namespace cli
