#pragma once

#include <stdexcept>
#include <string>

namespace cli {

// Input that the front end refuses: a bad argument or manifest. Its message is the reason that
// follows "jotflare-share: " on standard error, naming the place of the fault.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& reason) : std::runtime_error(reason) {}

    // Whether the arguments read before the fault asked for `--notify`, so that a refusal from a
    // desktop is told where no terminal shows it.
    bool notify = false;
};

}  // namespace cli
