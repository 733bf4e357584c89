#pragma once
// What the share sheet hands over for one attachment: the data of one shared thing under one or
// more uniform types, loaded on demand.

#include "Foundation/Data.h"
#include "Foundation/NSAttributedString.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// An object of a kind that none of the system's loaders expects.
struct NSUnknownObject {
    friend bool operator==(const NSUnknownObject&, const NSUnknownObject&) = default;
};

// The one object that an item load delivers: a dictionary, a URL, data, text, attributed text or
// something else.
using NSSecureCoding = std::variant<PropertyListDictionary, URL, Data, std::string,
                                    NSAttributedString, NSUnknownObject>;

// The key of a page script's results inside a property-list item; its text is its own name.
inline constexpr std::string_view NSExtensionJavaScriptPreprocessingResultsKey =
    "NSExtensionJavaScriptPreprocessingResultsKey";

class NSItemProvider : public NSObject {
  public:
    // Called exactly once, on a thread of the provider's choosing, with an item or an error.
    using CompletionHandler =
        std::function<void(std::optional<NSSecureCoding> item, std::optional<NSError> error)>;
    // Called exactly once, on a thread of the provider's choosing, with the URL of a temporary file
    // that stays readable until the handler returns, or with no URL and usually an error.
    using FileRepresentationHandler =
        std::function<void(std::optional<URL> url, std::optional<NSError> error)>;

    // The type identifiers of the provider, in its own order.
    virtual std::vector<std::string> registeredTypeIdentifiers() const = 0;

    // True when a registered type is, or conforms to, the type of `typeIdentifier`. An identifier
    // that names no type matches only a registered identifier spelled the same way.
    virtual bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const;

    // Loads the item of the first registered type that conforms to `typeIdentifier`. `options` is
    // not used by the system and is always empty.
    virtual void loadItemForTypeIdentifier(const std::string& typeIdentifier,
                                           const PropertyListDictionary* options,
                                           CompletionHandler completionHandler) = 0;

    // Writes the data of the first registered type that conforms to `typeIdentifier` to a temporary
    // file. The platform also returns a progress object here; the system never uses it.
    virtual void loadFileRepresentationForTypeIdentifier(
        const std::string& typeIdentifier, FileRepresentationHandler completionHandler) = 0;

    // A file name for the shared thing, or nothing.
    virtual std::optional<std::string> suggestedName() const = 0;

  protected:
    // The first registered identifier whose type is, or conforms to, the type of `typeIdentifier`
    // (the same spelling, for an identifier that names no type), or nothing.
    std::optional<std::string> firstRegisteredTypeConformingTo(
        const std::string& typeIdentifier) const;
    // The same over `registered`, for a provider that holds its own list and is asked often: the
    // element of `registered`, or null.
    static const std::string* firstTypeConformingTo(std::span<const std::string> registered,
                                                    std::string_view typeIdentifier);
};
