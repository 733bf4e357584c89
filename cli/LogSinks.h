#pragma once
// Where a run's log goes: the user's choice of sink, with the default resolved.

#include "cli/CommandLine.h"

#include <os/Log.h>

#include <memory>

namespace cli {

// `choice` with the default resolved: the journal where it runs, else standard error. A journal
// whose client library cannot be loaded is standard error too.
LogChoice resolved(LogChoice choice);

// The log sink that `choice` names, the default resolved.
std::shared_ptr<os::LogSink> logSinkFor(LogChoice choice);

}  // namespace cli
