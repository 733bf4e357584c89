#pragma once
// The workspace that the front end hands to the extension: it wakes the main application by
// running an opener program, as NSWorkspace::withOpener does, but as a program of its own rather
// than a thread of this one, and never once the run is interrupted.

#include <AppKit/NSWorkspace.h>

#include <memory>
#include <string>

namespace cli {

// Opens a URL by running `program URL` directly (no shell, looked up in PATH) and waiting for it;
// true when it ran and exited with 0. The program starts with no signal blocked and the default
// action for SIGPIPE, SIGINT, SIGTERM and SIGHUP, whatever this process does with them. Once the
// run is interrupted, nothing is started and the answer is false.
std::shared_ptr<NSWorkspace> interruptibleOpener(std::string program);

}  // namespace cli
