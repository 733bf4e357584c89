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
