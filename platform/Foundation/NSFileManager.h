#pragma once
// File services. The default manager works on the real file system; tests put a double in its
// place.

#include "Foundation/URL.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class NSFileManager {
  public:
    virtual ~NSFileManager() = default;

    // The process-wide manager: the real file system unless a double was set.
    static std::shared_ptr<NSFileManager> defaultManager();
    // Puts `manager` in place of the default one (nullptr restores the real one).
    static void setDefaultManager(std::shared_ptr<NSFileManager> manager);

    // The folder shared by the applications of group `groupIdentifier`, or nothing when this
    // process does not belong to that group or the group has no folder.
    virtual std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(
        const std::string& groupIdentifier) const;

    // Where the folder of each application group of this process lies: on the platform, the
    // entitlements and the system decide; here the host program says. Nothing means that the group
    // is granted but has no folder.
    static void setGroupContainer(const std::string& groupIdentifier, std::optional<URL> container);
};
