#pragma once
// The item providers that command-line arguments stand for.

#include "cli/StandInItemProvider.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The text of the URL object that a browser's share hands over for `address`, a UTF-8 text that
// begins with a scheme ("https:", "file:"); any other text unchanged. A browser shows and gives
// addresses that no URL parser takes (Chromium keeps "[ ] | ^ { }" and "`" in a query and a
// fragment, and a second "#" or a stray "%"), while its share sheet hands over URL objects. So
// every character that may not stand in a URL is percent-encoded (as UTF-8), a "%" that no two hex
// digits follow becomes "%25", and every "#" after the first "%23"; an escape already there stays
// exactly as written, and so does an IPv6 host in its brackets. A user name and password are
// removed: a share never carries them. The result may still not parse (a port that is no number,
// say).
std::string sharedAddress(std::string_view address);

// `--text`: types public.plain-text, item: the text.
std::shared_ptr<StandInItemProvider> textProvider(std::string text);

// `--url` and a positional web URL: types public.url, item: the URL of `sharedAddress(text)`, or
// the text itself when that does not parse (the share sheet hands over such text as it is).
std::shared_ptr<StandInItemProvider> urlProvider(std::string text);

// `--page`: types com.apple.property-list, item: the page script's results (url, as
// `sharedAddress` gives it, and title and selection when given) under
// NSExtensionJavaScriptPreprocessingResultsKey.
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
