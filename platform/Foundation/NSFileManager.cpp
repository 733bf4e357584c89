#include "Foundation/NSFileManager.h"

#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<NSFileManager> manager;
    std::map<std::string, std::optional<URL>> groups;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (!r.manager) {
        r.manager = std::make_shared<NSFileManager>();
    }
    return r.manager;
}

void NSFileManager::setDefaultManager(std::shared_ptr<NSFileManager> manager) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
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

// Placeholders until the real file services land: each fails out loud.
namespace {
bool unsupported(NSError* error, const char* what) {
    if (error) {
        *error = NSError{"NSCocoaErrorDomain", 3328, std::string(what) + " is not supported yet."};
    }
    return false;
}
}  // namespace

bool NSFileManager::createDirectoryAtURL(const URL&, bool, const PropertyListDictionary*,
                                         NSError* error) {
    return unsupported(error, "Creating a folder");
}
bool NSFileManager::copyItemAtURL(const URL&, const URL&, NSError* error) {
    return unsupported(error, "Copying");
}
bool NSFileManager::moveItemAtURL(const URL&, const URL&, NSError* error) {
    return unsupported(error, "Moving");
}
bool NSFileManager::removeItemAtURL(const URL&, NSError* error) {
    return unsupported(error, "Removing");
}
bool NSFileManager::synchronizeItemAtURL(const URL&, NSError* error) {
    return unsupported(error, "Synchronising");
}
bool NSFileManager::writeData(const Data&, const URL&, unsigned long, NSError* error) {
    return unsupported(error, "Writing");
}
std::optional<URLResourceValues> NSFileManager::resourceValuesForURL(const URL&,
                                                                     NSError* error) const {
    unsupported(error, "Reading resource values");
    return std::nullopt;
}
bool NSFileManager::startAccessingSecurityScopedResource(const URL&) {
    return false;
}
void NSFileManager::stopAccessingSecurityScopedResource(const URL&) {}
