#include "share/ShareItems.h"

#include <Foundation/String.h>
#include <async/AwaitCallback.h>

#include <new>
#include <utility>

namespace {

// What one item load gives: the item, or nothing when the provider reported an error (the error
// itself is dropped) or delivered nothing at all.
using LoadedItem = std::optional<NSSecureCoding>;

// Not a coroutine of its own: the awaited load is the caller's, one frame fewer per item.
async::Task<LoadedItem> loadItem(std::shared_ptr<NSItemProvider> provider,
                                 std::string typeIdentifier) {
    auto start = [provider = std::move(provider),
                  typeIdentifier = std::move(typeIdentifier)](async::Completion<LoadedItem> done) {
        provider->loadItemForTypeIdentifier(
            typeIdentifier, nullptr,
            [done = std::move(done)](std::optional<NSSecureCoding> item,
                                     std::optional<NSError> error) {
                done(error ? std::nullopt : std::move(item));
            });
    };
    return async::awaitCallback<LoadedItem>(std::move(start));
}

async::Task<std::optional<URL>> loadURLHere(std::shared_ptr<NSItemProvider> provider, UTType type) {
    std::string identifier = type.identifier();
    // The loaded value is moved out, not copied: a shared text may run to megabytes.
    LoadedItem item = co_await loadItem(provider, std::move(identifier));
    if (!item) {
        co_return std::nullopt;
    }
    if (auto* url = std::get_if<URL>(&*item)) {
        co_return std::move(*url);
    }
    if (const auto* data = std::get_if<Data>(&*item)) {
        co_return URL::URLWithDataRepresentation(*data);
    }
    if (const auto* text = std::get_if<std::string>(&*item)) {
        co_return URL::URLWithString(*text);
    }
    co_return std::nullopt;
}

// The text under `key` of the page results, or nothing when the key is missing or holds another
// kind of value.
const std::string* textEntry(const PropertyListDictionary& results, std::string_view key) {
    const auto found = results.find(key);
    return found == results.end() ? nullptr : found->second.string();
}

async::Task<std::optional<PageInfo>> loadPageInfoHere(std::shared_ptr<NSItemProvider> provider) {
    std::string identifier = UTType::propertyList().identifier();
    const LoadedItem item = co_await loadItem(provider, std::move(identifier));
    const auto* dictionary = item ? std::get_if<PropertyListDictionary>(&*item) : nullptr;
    if (!dictionary) {
        co_return std::nullopt;
    }
    const auto entry = dictionary->find(NSExtensionJavaScriptPreprocessingResultsKey);
    if (entry == dictionary->end() || !entry->second.dictionary()) {
        co_return std::nullopt;
    }
    const PropertyListDictionary& results = *entry->second.dictionary();
    PageInfo page;
    if (const auto* url = textEntry(results, "url")) {
        page.url = URL::URLWithString(*url);
    }
    if (const auto* title = textEntry(results, "title")) {
        page.title = *title;
    }
    if (const auto* selection = textEntry(results, "selection")) {
        std::string trimmed = trimmingCharacters(*selection, CharacterSet::whitespacesAndNewlines);
        if (!trimmed.empty()) {
            page.selection = std::move(trimmed);
        }
    }
    co_return page;
}

// The text that a loaded item holds, when it is of a kind that holds one. A text that cannot be
// held in memory is nothing, like any other that cannot be had: the share goes on without it.
std::optional<std::string> textOf(NSSecureCoding& item) {
    try {
        if (auto* text = std::get_if<std::string>(&item)) {
            return std::move(*text);
        }
        if (auto* attributed = std::get_if<NSAttributedString>(&item)) {
            return std::move(attributed->string);
        }
        if (const auto* data = std::get_if<Data>(&item)) {
            return stringWithData(*data);
        }
        if (const auto* url = std::get_if<URL>(&item); url && url->isFileURL()) {
            return stringWithContentsOfURL(*url);
        }
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

async::Task<std::optional<std::string>> loadStringHere(std::shared_ptr<NSItemProvider> provider) {
    std::string identifier = UTType::plainText().identifier();
    LoadedItem item = co_await loadItem(provider, std::move(identifier));
    co_return item ? textOf(*item) : std::nullopt;
}

}  // namespace

async::Task<std::optional<PageInfo>> ShareItems::loadPageInfo(
    std::shared_ptr<NSItemProvider> provider) {
    return async::onGeneralExecutor(loadPageInfoHere(std::move(provider)));
}

async::Task<std::optional<std::string>> ShareItems::loadString(
    std::shared_ptr<NSItemProvider> provider) {
    return async::onGeneralExecutor(loadStringHere(std::move(provider)));
}

bool ShareItems::isFile(const NSItemProvider& provider) {
    const UTType content = UTType::content();
    const UTType archive = UTType::archive();
    const UTType fileURL = UTType::fileURL();
    for (const auto& identifier : provider.registeredTypeIdentifiers()) {
        const auto type = UTType::withIdentifier(identifier);
        if (type && (type->conforms(content) || type->conforms(archive) ||
                     type->conforms(fileURL) || type->isDynamic())) {
            return true;
        }
    }
    return false;
}

async::Task<std::optional<URL>> ShareItems::loadURL(std::shared_ptr<NSItemProvider> provider,
                                                    UTType type) {
    return async::onGeneralExecutor(loadURLHere(std::move(provider), std::move(type)));
}
