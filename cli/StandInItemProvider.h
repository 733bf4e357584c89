#pragma once
// The item provider that the front end hands to the extension: the data of one shared thing, held
// in memory or named by a path, delivered the way the share sheet delivers it.

#include <Foundation/NSError.h>
#include <Foundation/NSItemProvider.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

class StandInItemProvider final : public NSItemProvider {
  public:
    // What loading one type gives: an item object, or the error that the load fails with.
    using Item = std::variant<NSSecureCoding, NSError>;
    using Items = std::map<std::string, Item, std::less<>>;
    // The path of the file or folder that stands behind a type's file representation.
    using FileRepresentations = std::map<std::string, std::string, std::less<>>;

    // Who loads the provider's items. Any caller may load an entry any number of times, so each
    // load delivers a copy. A provider that serves one share alone is loaded as the share reads
    // it: each of property list, URL, plain text and file URL asked at most once, in that order;
    // an entry that none of the later ones reaches is handed over at its load, not copied, since
    // it may be a large text.
    enum class Readers { any, oneShare };

    StandInItemProvider(std::vector<std::string> types, Items items,
                        FileRepresentations fileRepresentations,
                        std::optional<std::string> suggestedName, Readers readers = Readers::any)
        : types_(std::move(types)),
          items_(std::move(items)),
          fileRepresentations_(std::move(fileRepresentations)),
          suggestedName_(std::move(suggestedName)),
          readers_(readers) {}

    std::vector<std::string> registeredTypeIdentifiers() const override { return types_; }

    // As every provider answers, over the provider's own list, with no copy of it.
    bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const override {
        return firstTypeConformingTo(types_, typeIdentifier) != nullptr;
    }

    // Calls the handler once, before it returns and on the calling thread, with the entry of the
    // first registered type that conforms to `typeIdentifier`; with an error when no type
    // conforms or that type has no entry. Under Readers::oneShare, an entry handed over is gone
    // from items(). The platform chooses the thread of a completion, and an entry held in memory
    // needs no other: a hand-off per item would cost a wake-up of another thread for each.
    void loadItemForTypeIdentifier(const std::string& typeIdentifier,
                                   const PropertyListDictionary* options,
                                   CompletionHandler completionHandler) override;

    // Copies the file of the first conforming type into a new temporary folder and calls the
    // handler once, on the provider thread, with the copy's file URL; the folder is removed when
    // the handler returns. Without an entry, or when the copy fails: no URL and an error.
    void loadFileRepresentationForTypeIdentifier(
        const std::string& typeIdentifier, FileRepresentationHandler completionHandler) override;

    std::optional<std::string> suggestedName() const override { return suggestedName_; }

    // The error of a load that the provider cannot deliver, as the platform reports it.
    static NSError unavailable(const std::string& description);

    const Items& items() const { return items_; }
    const FileRepresentations& fileRepresentations() const { return fileRepresentations_; }

  private:
    // Whether the load of `typeIdentifier` that reaches the entry of `type` is the last load that
    // can reach it.
    bool isLastLoad(const std::string& typeIdentifier, const std::string* type) const;

    std::vector<std::string> types_;
    Items items_;
    FileRepresentations fileRepresentations_;
    std::optional<std::string> suggestedName_;
    Readers readers_;
};

}  // namespace cli
