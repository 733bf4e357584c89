#include "cli/StandInItemProvider.h"

#include "cli/ProviderThread.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace cli {
namespace {

// The platform's domain and code for an item that the provider cannot deliver.
constexpr const char* kItemProviderErrorDomain = "NSItemProviderErrorDomain";
constexpr long kItemUnavailableError = -1000;

NSError unavailable(const std::string& description) {
    return {kItemProviderErrorDomain, kItemUnavailableError, description};
}

// A folder made by mkdtemp, removed with everything in it when the guard goes.
class TemporaryFolder {
  public:
    // Creates the folder under $TMPDIR, or /tmp when that is unset or empty. Sets `error` and
    // leaves the guard empty on failure.
    explicit TemporaryFolder(std::error_code& error) {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = root != nullptr && *root != '\0' ? root : "/tmp";
        pattern += "/jotflare-share.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = std::error_code(errno, std::generic_category());
            return;
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

void StandInItemProvider::loadItemForTypeIdentifier(const std::string& typeIdentifier,
                                                    const PropertyListDictionary*,
                                                    CompletionHandler completionHandler) {
    std::optional<Item> item;
    const auto type = firstRegisteredTypeConformingTo(typeIdentifier);
    if (type) {
        if (const auto found = items_.find(*type); found != items_.end()) {
            item = found->second;
        }
    }
    if (!item) {
        item = unavailable(type ? "The provider has no item of type " + *type + "."
                                : "The provider has no type conforming to " + typeIdentifier + ".");
    }
    // The copy made above is the one delivered: an item may be a large text.
    runOnProviderThread(
        [item = std::move(*item), handler = std::move(completionHandler)]() mutable {
            if (auto* error = std::get_if<NSError>(&item)) {
                handler(std::nullopt, std::move(*error));
            } else {
                handler(std::move(std::get<NSSecureCoding>(item)), std::nullopt);
            }
        });
}

void StandInItemProvider::loadFileRepresentationForTypeIdentifier(
    const std::string& typeIdentifier, FileRepresentationHandler completionHandler) {
    std::optional<std::string> source;
    const auto type = firstRegisteredTypeConformingTo(typeIdentifier);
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
        const TemporaryFolder folder(error);
        if (error) {
            handler(std::nullopt,
                    NSError::posix(error.value(), "Cannot create a temporary folder"));
            return;
        }
        const std::filesystem::path from(source);
        const auto copy = folder.path() / from.filename();
        std::filesystem::copy(from, copy, std::filesystem::copy_options::recursive, error);
        if (error) {
            handler(std::nullopt,
                    NSError::posix(error.value(), "Cannot copy " + from.filename().string()));
            return;
        }
        const bool isFolder = std::filesystem::is_directory(copy, error);
        handler(URL::fileURLWithPath(copy.string(), isFolder), std::nullopt);
    });
}

}  // namespace cli
