#include "cli/GroupContainer.h"

#include <cstdlib>

namespace cli {
namespace {

bool isAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// A base folder from the environment; a value that is not an absolute path is no base at all.
std::optional<std::string> absoluteVariable(const Environment& environment, const char* name) {
    auto value = environment(name);
    if (!value || !isAbsolute(*value)) {
        return std::nullopt;
    }
    return value;
}

std::string joined(std::string folder, std::string_view component) {
    if (folder.back() != '/') {
        folder += '/';
    }
    folder += component;
    return folder;
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::optional<std::string> groupContainerPath(const Environment& environment) {
    // An explicit container is taken as it is, or refused as a whole: falling back to the desktop's
    // data folder would post into a mailbox that the caller did not ask for.
    if (const auto explicitContainer = environment("JOTFLARE_GROUP_CONTAINER")) {
        if (!isAbsolute(*explicitContainer)) {
            return std::nullopt;
        }
        return explicitContainer;
    }
    if (const auto dataHome = absoluteVariable(environment, "XDG_DATA_HOME")) {
        return joined(*dataHome, kApplicationGroup);
    }
    if (const auto home = absoluteVariable(environment, "HOME")) {
        return joined(joined(*home, ".local/share"), kApplicationGroup);
    }
    return std::nullopt;
}

}  // namespace cli
