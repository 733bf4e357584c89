#pragma once
// The item providers that command-line arguments stand for.

#include "cli/StandInItemProvider.h"

#include <memory>
#include <optional>
#include <string>

namespace cli {

// `--text`: types public.plain-text, item: the text.
std::shared_ptr<StandInItemProvider> textProvider(std::string text);

// `--url` and a positional web URL: types public.url, item: the URL, or the text itself when it
// does not parse as one (the share sheet hands over such text as it is).
std::shared_ptr<StandInItemProvider> urlProvider(std::string text);

// `--page`: types com.apple.property-list, item: the page script's results (url, and title and
// selection when given) under NSExtensionJavaScriptPreprocessingResultsKey.
std::shared_ptr<StandInItemProvider> pageProvider(std::string url, std::optional<std::string> title,
                                                  std::optional<std::string> selection);

// The absolute form of `path` (against the current folder, "." and empty components and trailing
// "/"s dropped, ".." kept because a symbolic link may stand before it) when something exists
// there, a symbolic link counting as something even when it leads nowhere; nothing otherwise.
std::optional<std::string> existingAbsolutePath(const std::string& path);

// The path of what the share sheet hands over for the existing `absolutePath`: the path itself,
// or, when a symbolic link is there, the absolute path without links of what it leads to (the
// link itself when it leads nowhere). The extension copies a link as a link, which in a share
// folder would lead out of it or nowhere.
std::string sharedItemPath(const std::string& absolutePath);

// `--file` and a positional path or file URL, for a path that `existingAbsolutePath` gave, taken
// through `sharedItemPath`: types its uniform type by extension (public.folder for a folder), then
// public.file-url; item for public.file-url: its file URL; file representation of its own type:
// the path; suggested name: its file name when that is UTF-8 (a name of other bytes is no text,
// and the copy takes it from the file URL).
std::shared_ptr<StandInItemProvider> fileProvider(const std::string& absolutePath);

}  // namespace cli
