#pragma once
// The manifest of `--items`, read from its file or from standard input.

#include <Foundation/NSExtensionContext.h>

#include <iosfwd>
#include <string>

namespace cli {

// The items of the manifest that `source` names (a path, or "-" for `input`), read straight into
// the parser, so that neither the whole text is held beside its JSON nor a device without end is
// read on. Throws UsageError naming the file when it cannot be read, before any fault that its
// cut-off text shows, and UsageError for a manifest that the reader refuses.
NSExtensionContext::Items readManifestFrom(const std::string& source, std::istream& input);

}  // namespace cli
