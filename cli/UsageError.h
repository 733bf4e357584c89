#pragma once

#include <stdexcept>
#include <string>

namespace cli {

// Input that the front end refuses: a bad argument or manifest. Its message is the reason that
// follows "jotflare-share: " on standard error, naming the place of the fault.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace cli
