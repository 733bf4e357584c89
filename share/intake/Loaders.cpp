#include "share/ShareItems.h"

#include <async/AwaitCallback.h>

namespace {

// What one item load gives: the item, or nothing when the provider reported an error (the error
// itself is dropped) or delivered nothing at all.
using LoadedItem = std::optional<NSSecureCoding>;

async::Task<LoadedItem> loadItem(std::shared_ptr<NSItemProvider> provider,
                                 std::string typeIdentifier) {
    auto start = [provider, typeIdentifier](async::Completion<LoadedItem> done) {
        provider->loadItemForTypeIdentifier(
            typeIdentifier, nullptr,
            [done](std::optional<NSSecureCoding> item, std::optional<NSError> error) {
                done(error ? std::nullopt : std::move(item));
            });
    };
    co_return co_await async::awaitCallback<LoadedItem>(std::move(start));
}

async::Task<std::optional<URL>> loadURLHere(std::shared_ptr<NSItemProvider> provider, UTType type) {
    const LoadedItem item = co_await loadItem(provider, type.identifier());
    if (!item) {
        co_return std::nullopt;
    }
    if (const auto* url = std::get_if<URL>(&*item)) {
        co_return *url;
    }
    if (const auto* data = std::get_if<Data>(&*item)) {
        co_return URL::URLWithDataRepresentation(*data);
    }
    if (const auto* text = std::get_if<std::string>(&*item)) {
        co_return URL::URLWithString(*text);
    }
    co_return std::nullopt;
}

}  // namespace

async::Task<std::optional<URL>> ShareItems::loadURL(std::shared_ptr<NSItemProvider> provider,
                                                    UTType type) {
    co_return co_await async::onGeneralExecutor(loadURLHere(std::move(provider), std::move(type)));
}
