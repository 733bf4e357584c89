#pragma once
// Where the application-group container lies on this desktop.

#include <share/ShareViewController.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The one application group of the extension, shared with the main application.
inline constexpr std::string_view kApplicationGroup = ShareViewController::kApplicationGroup;

// Reads one environment variable: its value, or nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> processEnvironment(const char* name);

// The container folder of `kApplicationGroup`, in this order: $JOTFLARE_GROUP_CONTAINER when it is
// set (set but empty or relative: none at all); else $XDG_DATA_HOME/<group>, where an empty or
// relative XDG_DATA_HOME counts as unset; else $HOME/.local/share/<group>, where the same holds for
// HOME; else none. Nothing is created.
std::optional<std::string> groupContainerPath(const Environment& environment);

}  // namespace cli
