#include "cli/StandInItemProvider.h"

#include "cli/Interruption.h"
#include "cli/ProviderThread.h"

#include <Foundation/FileTree.h>
#include <Foundation/NSFileManager.h>
#include <UniformTypeIdentifiers/UTType.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace cli {
namespace {

// A folder made by mkdtemp, removed with everything in it when the guard goes, and by an
// interruption while it lives.
class TemporaryFolder {
  public:
    // Creates the folder under $TMPDIR, or /tmp when that is unset or empty. Sets `error` and
    // leaves the guard empty on failure, also when the run was interrupted.
    explicit TemporaryFolder(std::error_code& error) {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = root != nullptr && *root != '\0' ? root : "/tmp";
        pattern += "/jotflare-share.XXXXXX";
        // Made and noted in one step, so that no interruption comes between the two.
        const bool made = unlessInterrupted([&] {
            if (mkdtemp(pattern.data()) == nullptr) {
                error = std::error_code(errno, std::generic_category());
                return false;
            }
            path_ = pattern;
            noteLeftover(path_);
            return true;
        });
        if (!made && !error) {
            error = std::error_code(EINTR, std::generic_category());
        }
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            foundation::removeTree(path_);
            forgetLeftover(path_);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// What a file representation copies, and the name of its copy. The copy is of what the path
// leads to, through every link, "." and "..", under the path's own last name, or under the
// resolved one's where the path ends in "/", "/." or "/.." and has no name of its own. Nothing
// for the root, which has no name to copy under, or a path that leads nowhere.
struct Original {
    std::filesystem::path resolved;
    std::filesystem::path name;
};

std::optional<Original> resolve(const std::string& source, std::error_code& error) {
    const std::filesystem::path path(source);
    Original original{std::filesystem::canonical(path, error), path.filename()};
    if (error) {
        return std::nullopt;
    }
    if (original.name.empty() || original.name == "." || original.name == "..") {
        original.name = original.resolved.filename();
    }
    if (original.name.empty()) {
        error = std::error_code(EISDIR, std::generic_category());
        return std::nullopt;
    }
    return original;
}

}  // namespace

NSError StandInItemProvider::unavailable(const std::string& description) {
    // The platform's domain and code for an item that the provider cannot deliver.
    return {"NSItemProviderErrorDomain", -1000, description};
}

bool StandInItemProvider::isLastLoad(const std::string& typeIdentifier,
                                     const std::string* type) const {
    if (readers_ != Readers::oneShare) {
        return false;
    }
    // The loads of one share, in the order the share makes them.
    static const std::array<std::string, 4> loads = {
        UTType::propertyList().identifier(), UTType::url().identifier(),
        UTType::plainText().identifier(), UTType::fileURL().identifier()};
    auto later = std::find(loads.begin(), loads.end(), typeIdentifier);
    if (later == loads.end()) {
        return false;
    }
    return std::none_of(std::next(later), loads.end(), [&](const std::string& load) {
        return firstTypeConformingTo(types_, load) == type;
    });
}

void StandInItemProvider::loadItemForTypeIdentifier(const std::string& typeIdentifier,
                                                    const PropertyListDictionary*,
                                                    CompletionHandler completionHandler) {
    std::optional<Item> item;
    const std::string* type = firstTypeConformingTo(types_, typeIdentifier);
    if (type) {
        if (const auto found = items_.find(*type); found != items_.end()) {
            if (isLastLoad(typeIdentifier, type)) {
                item = std::move(found->second);
                items_.erase(found);
            } else {
                item = found->second;
            }
        }
    }
    if (!item) {
        item = unavailable(type ? "The provider has no item of type " + *type + "."
                                : "The provider has no type conforming to " + typeIdentifier + ".");
    }
    // The item taken above is the one delivered: it may be a large text.
    if (auto* error = std::get_if<NSError>(&*item)) {
        completionHandler(std::nullopt, std::move(*error));
    } else {
        completionHandler(std::move(std::get<NSSecureCoding>(*item)), std::nullopt);
    }
}

void StandInItemProvider::loadFileRepresentationForTypeIdentifier(
    const std::string& typeIdentifier, FileRepresentationHandler completionHandler) {
    std::optional<std::string> source;
    const std::string* type = firstTypeConformingTo(types_, typeIdentifier);
    if (type) {
        if (const auto found = fileRepresentations_.find(*type);
            found != fileRepresentations_.end()) {
            source = found->second;
        }
    }
    if (!source) {
        NSError error =
            unavailable(type ? "The provider has no file representation of type " + *type + "."
                             : "The provider has no type conforming to " + typeIdentifier + ".");
        runOnProviderThread([error = std::move(error), handler = std::move(completionHandler)] {
            handler(std::nullopt, error);
        });
        return;
    }
    // The copy is made on the provider thread, as the platform writes the file on a thread of its
    // own, and lives only as long as the handler runs.
    runOnProviderThread([source = std::move(*source), handler = std::move(completionHandler)] {
        std::error_code error;
        const auto original = resolve(source, error);
        if (!original) {
            handler(std::nullopt, NSError::posix(error.value(), "Cannot resolve the shared file"));
            return;
        }
        const TemporaryFolder folder(error);
        if (error) {
            handler(std::nullopt,
                    NSError::posix(error.value(), "Cannot create a temporary folder"));
            return;
        }
        // The platform's own copy, not the process's file manager: the provider is the system's,
        // and a double set for the extension has no say over it.
        const URL from = URL::fileURLWithPath(original->resolved.string());
        const URL copy = URL::fileURLWithPath((folder.path() / original->name).string());
        NSFileManager platform;
        NSError copyError;
        if (!platform.copyItemAtURL(from, copy, &copyError)) {
            handler(std::nullopt, std::move(copyError));
            return;
        }
        const bool isFolder = std::filesystem::is_directory(copy.path(), error);
        handler(isFolder ? URL::fileURLWithPath(copy.path(), true) : copy, std::nullopt);
    });
}

}  // namespace cli
