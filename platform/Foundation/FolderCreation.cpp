// Creating folders, with their parents and the mode that the attributes ask for.
#include "Foundation/FileErrors.h"
#include "Foundation/NSFileManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

using foundation::report;

namespace {

// The mode that `attributes` asks the folders to have, 0777 less the umask when they ask none;
// false for an attribute that cannot be set.
bool folderMode(const PropertyListDictionary* attributes, std::optional<mode_t>& mode) {
    if (attributes == nullptr) {
        return true;
    }
    for (const auto& [key, value] : *attributes) {
        const auto* number = std::get_if<std::int64_t>(&value.value());
        if (key != NSFilePosixPermissions || number == nullptr || *number < 0 || *number > 07777) {
            return false;
        }
        mode = static_cast<mode_t>(*number);
    }
    return true;
}

// Makes one folder with `mode` exactly, whatever the umask, or 0777 less the umask without one.
// The folder is never wider than asked, not even for a moment.
bool makeFolder(const std::string& path, std::optional<mode_t> mode) {
    if (mkdir(path.c_str(), mode ? *mode & 0777 : 0777) != 0) {
        return false;
    }
    if (mode && chmod(path.c_str(), *mode) != 0) {
        const int code = errno;
        rmdir(path.c_str());
        errno = code;
        return false;
    }
    return true;
}

}  // namespace

bool NSFileManager::createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                                         const PropertyListDictionary* attributes, NSError* error) {
    const std::string sentence = "The folder “" + foundation::nameOf(url) + "” couldn't be created";
    if (!url.isFileURL()) {
        return foundation::reportNotFileURL(error, sentence, foundation::kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    if (path.empty()) {
        return report(error, sentence, {ENOENT, {}, {}}, {});
    }
    std::optional<mode_t> mode;
    if (!folderMode(attributes, mode)) {
        return report(error, sentence, {EINVAL, {}, "no such attributes can be set on it"}, {});
    }
    if (!withIntermediateDirectories) {
        return makeFolder(path, mode) || report(error, sentence, {errno, {}, {}}, {});
    }
    // Most folders are made where their parent is: one call then, not one per folder of the path.
    // Anything else takes the walk below, which also names what stood in the way.
    if (makeFolder(path, mode)) {
        return true;
    }
    if (errno == EEXIST) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return true;
        }
    }
    // Each folder on the way down is made unless it is there, with the attributes; one there as a
    // link to a folder serves too, as in `mkdir -p`, and keeps its mode.
    std::size_t end = 0;
    while (end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string prefix = path.substr(0, end);
        if (prefix.empty() || prefix.back() == '/' || makeFolder(prefix, mode)) {
            continue;
        }
        if (errno != EEXIST) {
            return report(error, sentence, {errno, prefix, {}}, {path});
        }
        struct stat status;
        const int code = stat(prefix.c_str(), &status) == 0 ? 0 : errno;
        if (code == 0 && S_ISDIR(status.st_mode)) {
            continue;
        }
        if (end == path.size()) {
            return report(error, sentence, {EEXIST, {}, "an item that is not a folder is there"},
                          {});
        }
        // A link on the way that leads nowhere, or a file there.
        return report(error, sentence, {code != 0 ? code : ENOTDIR, prefix, {}}, {});
    }
    return true;
}
