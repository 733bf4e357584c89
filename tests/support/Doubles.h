#pragma once
// Doubles of the platform objects that the share extension talks to: an item provider that
// answers from a table, and a file manager that records every call and fails the ones it is told
// to.

#include <Foundation/NSFileManager.h>
#include <Foundation/NSItemProvider.h>
#include <UniformTypeIdentifiers/UTType.h>

#include <async/Executors.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace doubles {

// An item provider whose handlers run on threads of its own, as the platform's do. A file
// representation is a copy of a fixture file in a fresh temporary folder, removed as soon as the
// handler returns.
class TestProvider final : public NSItemProvider {
  public:
    // What a load delivers: an item, an error, or both at once, as a provider may.
    struct ItemAndError {
        NSSecureCoding item;
        NSError error;
    };
    using Item = std::variant<NSSecureCoding, NSError, ItemAndError>;

    std::vector<std::string> types;
    std::map<std::string, Item> items;                       // by registered type
    std::map<std::string, std::string> fileRepresentations;  // registered type: fixture path
    std::optional<std::string> name;
    // The file name that a file representation gets; the fixture's own when empty.
    std::string temporaryName;
    // Drops the file-representation handler without calling it.
    bool dropsHandler = false;
    // An error that the file-representation handler gets along with the URL.
    std::optional<NSError> fileRepresentationError;

    ~TestProvider() override {
        std::lock_guard guard(lock_);
        for (auto& thread : threads_) {
            thread.join();
        }
    }

    // The type identifiers that file representations were asked for, in order.
    std::vector<std::string> fileRepresentationRequests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

    // What providers were asked and when their items arrived, in order, as "LABEL conforms ID",
    // "LABEL load ID" and "LABEL delivered ID". Providers may share one journal, so that it shows
    // whether a load overlapped the next question. A load that came off the general concurrent
    // executor is noted as such.
    struct Journal {
        void add(std::string entry) {
            std::lock_guard guard(lock);
            entries.push_back(std::move(entry));
        }
        std::vector<std::string> all() const {
            std::lock_guard guard(lock);
            return entries;
        }
        mutable std::mutex lock;
        std::vector<std::string> entries;
    };
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::string label = "provider";
    // How long the provider's thread waits before it delivers an item.
    std::chrono::milliseconds delay{0};

    // The journal's entries, without the label: what this provider alone was asked.
    std::vector<std::string> questions() const {
        std::vector<std::string> own;
        for (const auto& entry : journal->all()) {
            if (entry.starts_with(label + " ") && !entry.starts_with(label + " delivered ")) {
                own.push_back(entry.substr(label.size() + 1));
            }
        }
        return own;
    }

    // How often the type list was asked for.
    mutable std::atomic<int> typeListReads{0};

    std::vector<std::string> registeredTypeIdentifiers() const override {
        ++typeListReads;
        return types;
    }

    bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const override {
        journal->add(label + " conforms " + typeIdentifier);
        return NSItemProvider::hasItemConformingToTypeIdentifier(typeIdentifier);
    }

    void loadItemForTypeIdentifier(const std::string& typeIdentifier, const PropertyListDictionary*,
                                   CompletionHandler handler) override {
        journal->add(label + " load " + typeIdentifier +
                     (async::isGeneralThread() ? "" : " (off the general executor)"));
        Item item = NSError{"NSItemProviderErrorDomain", -1000, "No item of that type."};
        if (const auto type = firstRegisteredTypeConformingTo(typeIdentifier)) {
            if (const auto found = items.find(*type); found != items.end()) {
                item = found->second;
            }
        }
        later([item = std::move(item), handler = std::move(handler), delay = delay,
               journal = journal, delivered = label + " delivered " + typeIdentifier] {
            std::this_thread::sleep_for(delay);
            journal->add(delivered);
            if (const auto* error = std::get_if<NSError>(&item)) {
                handler(std::nullopt, *error);
            } else if (const auto* both = std::get_if<ItemAndError>(&item)) {
                handler(both->item, both->error);
            } else {
                handler(std::get<NSSecureCoding>(item), std::nullopt);
            }
        });
    }

    void loadFileRepresentationForTypeIdentifier(const std::string& typeIdentifier,
                                                 FileRepresentationHandler handler) override {
        std::optional<std::string> source;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(typeIdentifier);
        }
        journal->add(label + " file representation " + typeIdentifier);
        if (const auto type = firstRegisteredTypeConformingTo(typeIdentifier)) {
            if (const auto found = fileRepresentations.find(*type);
                found != fileRepresentations.end()) {
                source = found->second;
            }
        }
        if (dropsHandler) {
            later([handler = std::move(handler)] {});
            return;
        }
        later([source, temporaryName = temporaryName, error = fileRepresentationError,
               handler = std::move(handler)] {
            if (!source) {
                handler(std::nullopt, NSError{"NSItemProviderErrorDomain", -1000, "No file."});
                return;
            }
            std::string pattern =
                (std::filesystem::temp_directory_path() / "provider.XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) {
                handler(std::nullopt, NSError::posix(errno, "mkdtemp"));
                return;
            }
            const std::filesystem::path from(*source);
            const auto copy = std::filesystem::path(pattern) /
                              (temporaryName.empty() ? from.filename().string() : temporaryName);
            std::filesystem::copy(from, copy, std::filesystem::copy_options::recursive);
            handler(URL::fileURLWithPath(copy.string()), error);
            std::filesystem::remove_all(pattern);
        });
    }

    std::optional<std::string> suggestedName() const override {
        journal->add(label + " suggested name");
        return name;
    }

  private:
    template <class Work>
    void later(Work work) {
        std::lock_guard guard(lock_);
        threads_.emplace_back(std::move(work));
    }

    mutable std::mutex lock_;
    std::vector<std::thread> threads_;
    std::vector<std::string> requests_;
};

// A provider of a file's own URL, as a file manager shares a file or a folder.
inline std::shared_ptr<TestProvider> fileURLProvider(const std::string& path,
                                                     bool isFolder = false) {
    auto provider = std::make_shared<TestProvider>();
    provider->types = {UTType::fileURL().identifier()};
    provider->items.emplace(UTType::fileURL().identifier(),
                            NSSecureCoding(URL::fileURLWithPath(path, isFolder)));
    return provider;
}

// The real file system, with a log of the calls and failures on request.
class FileManagerDouble final : public NSFileManager {
  public:
    // One call, by operation name ("createDirectory", "copy", "move", "remove", "synchronize",
    // "write", "resourceValues", "start", "stop"), the path it concerned, whether it ran on the
    // general concurrent executor, and for a copy its options.
    struct Call {
        std::string operation;
        std::string path;
        bool onGeneralExecutor = false;
        unsigned long options = 0;
    };

    // Makes call number `n` (from 1) of `operation` fail with an error.
    void fail(const std::string& operation, int n = 1) {
        std::lock_guard guard(lock_);
        failures_.emplace(operation, n);
    }
    // Security-scoped access is refused.
    bool refusesAccess = false;

    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    int count(const std::string& operation) const {
        int n = 0;
        for (const auto& call : calls()) {
            n += call.operation == operation ? 1 : 0;
        }
        return n;
    }

    bool createDirectoryAtURL(const URL& url, bool intermediates,
                              const PropertyListDictionary* attributes, NSError* error) override {
        return !failed("createDirectory", url, error) &&
               NSFileManager::createDirectoryAtURL(url, intermediates, attributes, error);
    }
    // The plain copy arrives here too, with no options.
    bool copyItemAtURLWithOptions(const URL& from, const URL& to, unsigned long options,
                                  NSError* error) override {
        return !failed("copy", to, error, options) &&
               NSFileManager::copyItemAtURLWithOptions(from, to, options, error);
    }
    bool moveItemAtURL(const URL& from, const URL& to, NSError* error) override {
        return !failed("move", to, error) && NSFileManager::moveItemAtURL(from, to, error);
    }
    bool removeItemAtURL(const URL& url, NSError* error) override {
        return !failed("remove", url, error) && NSFileManager::removeItemAtURL(url, error);
    }
    bool synchronizeItemAtURL(const URL& url, NSError* error) override {
        return !failed("synchronize", url, error) &&
               NSFileManager::synchronizeItemAtURL(url, error);
    }
    // One call of "synchronize" per item, in order, as if each were flushed alone.
    std::vector<bool> synchronizeItemsAtURLs(const std::vector<URL>& urls) override {
        std::vector<URL> passed;
        std::vector<std::size_t> places;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (!failed("synchronize", urls[i], nullptr)) {
                passed.push_back(urls[i]);
                places.push_back(i);
            }
        }
        const std::vector<bool> answers = NSFileManager::synchronizeItemsAtURLs(passed);
        std::vector<bool> flushed(urls.size(), false);
        for (std::size_t k = 0; k < places.size(); ++k) {
            flushed[places[k]] = answers[k];
        }
        return flushed;
    }
    bool writeData(const Data& data, const URL& url, unsigned long options,
                   NSError* error) override {
        return !failed("write", url, error) && NSFileManager::writeData(data, url, options, error);
    }
    // A write of content made as it goes counts as a write too.
    bool writeContentsToURL(const URL& url, unsigned long options, const NSFileContent& content,
                            NSError* error) override {
        return !failed("write", url, error) &&
               NSFileManager::writeContentsToURL(url, options, content, error);
    }
    std::optional<URLResourceValues> resourceValuesForURL(const URL& url,
                                                          NSError* error) const override {
        if (const_cast<FileManagerDouble*>(this)->failed("resourceValues", url, error)) {
            return std::nullopt;
        }
        return NSFileManager::resourceValuesForURL(url, error);
    }
    bool startAccessingSecurityScopedResource(const URL& url) override {
        failed("start", url, nullptr);
        return !refusesAccess && NSFileManager::startAccessingSecurityScopedResource(url);
    }
    void stopAccessingSecurityScopedResource(const URL& url) override {
        failed("stop", url, nullptr);
        NSFileManager::stopAccessingSecurityScopedResource(url);
    }

  private:
    // Records the call; true when it is one that must fail.
    bool failed(const std::string& operation, const URL& url, NSError* error,
                unsigned long options = 0) {
        std::lock_guard guard(lock_);
        calls_.push_back({operation, url.path(), async::isGeneralThread(), options});
        const int n = ++counts_[operation];
        if (!failures_.count({operation, n})) {
            return false;
        }
        if (error) {
            *error = NSError{"NSPOSIXErrorDomain", EIO,
                             "Injected failure of " + operation + " " + std::to_string(n) + "."};
        }
        return true;
    }

    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::map<std::string, int> counts_;
    std::set<std::pair<std::string, int>> failures_;
};

// Puts a double in place of the default file manager for the guard's lifetime.
class DefaultManager {
  public:
    explicit DefaultManager(std::shared_ptr<NSFileManager> manager) {
        NSFileManager::setDefaultManager(std::move(manager));
    }
    ~DefaultManager() { NSFileManager::setDefaultManager(nullptr); }
    DefaultManager(const DefaultManager&) = delete;
    DefaultManager& operator=(const DefaultManager&) = delete;
};

}  // namespace doubles
