// The file manager's registry, the group containers, removal and what Foundation's other types ask
// of the file system. Its other operations each have a file of their own: FolderCreation.cpp,
// FileCopying.cpp (with moving), FileWriting.cpp and, for flushing, the extension
// NSFileManager+Synchronization.cpp.
#include "Foundation/NSFileManager.h"

#include "Foundation/FileErrors.h"
#include "Foundation/FileTree.h"
#include "Foundation/NSFileManager+Synchronization.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using foundation::Failure;
using foundation::nameOf;
using foundation::report;
using foundation::reportNotFileURL;

namespace {

// Process-wide state behind the static members, with one mutex for both the manager and the group
// folders. In `groups`, a missing key is a group this process does not belong to, and a key with
// an empty optional is a group that has no folder; a lookup answers nothing for both.
struct Registry {
    std::mutex lock;
    std::shared_ptr<NSFileManager> manager;
    std::map<std::string, std::optional<URL>> groups;
};

// Built on the first call, which C++ makes thread-safe, so that even a static initializer
// elsewhere finds it ready.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

NSFileManager::NSFileManager() : deferred_(std::make_unique<DeferredFlushes>()) {}

// Defined here because `DeferredFlushes` is incomplete in NSFileManager.h, and the `unique_ptr`
// needs the whole type to delete it.
NSFileManager::~NSFileManager() = default;

// Hands out a shared reference, so a caller's manager outlives a `setDefaultManager` on another
// thread.
std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // Null before first use and after `setDefaultManager(nullptr)`. The manager made then starts
    // with no deferred flushes: those of an earlier one stay with that object.
    if (!r.manager) {
        r.manager = std::make_shared<NSFileManager>();
    }
    return r.manager;
}

void NSFileManager::setDefaultManager(std::shared_ptr<NSFileManager> manager) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // May drop the last reference to the old manager while the lock is held, so a double's
    // destructor must not call back into the registry: the mutex is not recursive.
    r.manager = std::move(manager);
}

std::optional<URL> NSFileManager::containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) const {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    const auto found = r.groups.find(groupIdentifier);
    return found == r.groups.end() ? std::nullopt : found->second;
}

void NSFileManager::setGroupContainer(const std::string& groupIdentifier,
                                      std::optional<URL> container) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.groups[groupIdentifier] = std::move(container);
}

bool NSFileManager::removeItemAtURL(const URL& url, NSError* error) {
    const std::string sentence = "“" + nameOf(url) + "” couldn't be removed";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, foundation::kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    Failure failure;
    const bool removed = foundation::removeTree(AT_FDCWD, path.c_str(), path, false, failure);
    // Copies that went with the folder are never waited for, also when some of it stays.
    deferred_->discardBelow(path);
    // `report` runs only after a failed removal, and its result is then the answer.
    return removed || report(error, sentence, failure, {path});
}

std::optional<URLResourceValues> NSFileManager::resourceValuesForURL(const URL& url,
                                                                     NSError* error) const {
    const std::string sentence = "The resource values of “" + nameOf(url) + "” couldn't be read";
    if (!url.isFileURL()) {
        reportNotFileURL(error, sentence, foundation::kReadUnsupportedScheme);
        return std::nullopt;
    }
    struct stat status;
    // `lstat` looks at the link itself: a link to a folder gives isDirectory false and
    // isSymbolicLink true.
    if (lstat(url.path().c_str(), &status) != 0) {
        report(error, sentence, {errno, {}, {}}, {});
        return std::nullopt;
    }
    return URLResourceValues{.isDirectory = S_ISDIR(status.st_mode),
                             .isSymbolicLink = S_ISLNK(status.st_mode)};
}

URL NSFileManager::URLByResolvingSymlinksInURL(const URL& url) const {
    if (!url.isFileURL()) {
        return url;
    }
    struct FreeMemory {
        void operator()(char* p) const { std::free(p); }
    };
    // Given a null buffer, `realpath` allocates the result with malloc, so it must go back through
    // `free`, not `delete`. It answers null when a part of the path is missing, and `url` is then
    // returned unchanged.
    const std::unique_ptr<char, FreeMemory> resolved(realpath(url.path().c_str(), nullptr));
    return resolved ? URL::fileURLWithPath(resolved.get()) : url;
}

bool NSFileManager::startAccessingSecurityScopedResource(const URL& url) {
    return url.isFileURL();
}

void NSFileManager::stopAccessingSecurityScopedResource(const URL&) {}

// The manager fills in both values whatever was asked; those not in `keys` are cleared afterwards.
// Empty `keys` therefore still query the item and can still fail.
std::optional<URLResourceValues> URL::resourceValuesForKeys(
    const std::vector<std::string_view>& keys, NSError* error) const {
    auto values = NSFileManager::defaultManager()->resourceValuesForURL(*this, error);
    const auto asked = [&keys](std::string_view key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    if (values && !asked(NSURLIsDirectoryKey)) {
        values->isDirectory.reset();
    }
    if (values && !asked(NSURLIsSymbolicLinkKey)) {
        values->isSymbolicLink.reset();
    }
    return values;
}

URL URL::resolvingSymlinksInPath() const {
    return NSFileManager::defaultManager()->URLByResolvingSymlinksInURL(*this);
}

bool URL::startAccessingSecurityScopedResource() const {
    return NSFileManager::defaultManager()->startAccessingSecurityScopedResource(*this);
}

// Start and stop each look up the default manager anew, so replacing it between the two sends the
// stop to a manager that did not grant the access.
void URL::stopAccessingSecurityScopedResource() const {
    NSFileManager::defaultManager()->stopAccessingSecurityScopedResource(*this);
}
