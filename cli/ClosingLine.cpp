/*
 * Composes the last line of a run and writes it to standard error. closingLine reports the first
 * outcome that holds, asking the watch, then the signal, then the log. writeLine hands the
 * finished line over in one call.
 */
#include "cli/ClosingLine.h"

#include <Foundation/FileDescriptor.h>
#include <os/Log.h>

#include <signal.h>
#include <unistd.h>

namespace cli {
namespace {

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace

// A folder's path is no shared content; it is escaped as log lines are, since it comes from the
// environment.
std::string closingLine(std::string_view program, const ShareFolderWatch& watch,
                        const ShareLog& log, std::optional<int> interruption) {
    std::string line(program);
    // The posted folder is asked for first, so that a signal arriving after the post does not turn
    // the line into "nothing was posted".
    if (const auto posted = watch.postedFolder()) {
        line += ": posted the share folder " + os::escapedControls(posted->string());
    } else if (interruption) {
        line += ": nothing was posted: interrupted by ";
        line += signalName(*interruption);
    } else if (const auto reason = log.notPostedReason()) {
        line += ": nothing was posted: " + os::escapedControls(*reason);
    } else {
        // Reached with no folder, no signal and no reason in the log.
        line += ": nothing was posted: no text, link or file to share";
    }
    return line + '\n';
}

void writeLine(const std::string& line) {
    foundation::writeAll(STDERR_FILENO, line);
}

}  // namespace cli
