#pragma once
// The line that ends a run watched on a terminal.

#include "cli/ShareFolderWatch.h"
#include "cli/ShareLog.h"

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The line that ends a run on a terminal, beginning with `program`: the share folder that this
// run posted, or that nothing was posted and why (`interruption`: the signal that stopped it).
std::string closingLine(std::string_view program, const ShareFolderWatch& watch,
                        const ShareLog& log, std::optional<int> interruption);

// Writes one whole line to standard error, or nothing; never through a stream, so that it can
// also be written while another thread ends the process.
void writeLine(const std::string& line);

}  // namespace cli
