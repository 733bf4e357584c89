#pragma once
// Texts that enter the front end, and how the front end shows them in its error lines.

#include <string>
#include <string_view>

namespace cli {

// Throws UsageError("<place>: not valid UTF-8") unless `text` is well-formed UTF-8. Every text
// that reaches the extension passes here first: the share file is JSON, which cannot hold anything
// else.
void requireUTF8(std::string_view text, std::string_view place);

// `text` as a JSON string literal: quoted, with control characters escaped and ill-formed UTF-8
// replaced, so that it always fits on one line of a terminal.
std::string quotedText(std::string_view text);

// `text` as it is when it is plain printable ASCII without spaces or quotes, else
// `quotedText(text)`.
std::string shown(std::string_view text);

}  // namespace cli
