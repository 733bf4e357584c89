#pragma once
// The help text of jotflare-share.

#include <string>

namespace cli {

// The text of `--help`, which the manual page is written from too.
const std::string& usageText();

}  // namespace cli
