#include "share/ShareViewController.h"

#include <AppKit/NSWorkspace.h>

namespace {

// The input list is used only when every element is an extension item; otherwise it counts as
// empty.
ShareItems::Items extensionItems(const NSExtensionContext::Items& objects) {
    ShareItems::Items items;
    items.reserve(objects.size());
    for (const auto& object : objects) {
        auto item = std::dynamic_pointer_cast<NSExtensionItem>(object);
        if (!item) {
            return {};
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

void ShareViewController::loadView() {
    setView(std::make_shared<NSView>(NSZeroRect));
}

void ShareViewController::viewDidLoad() {
    NSViewController::viewDidLoad();
    ShareItems::Items items;
    if (const auto context = extensionContext()) {
        items = extensionItems(context->inputItems());
    }
    auto self = std::static_pointer_cast<ShareViewController>(shared_from_this());
    async::spawnDetached(async::mainExecutor(), share(std::move(self), std::move(items)));
}

const os::Logger& ShareViewController::logger() {
    static const os::Logger channel{"com.ketterly.vantorix.JotFlareShare", "share"};
    return channel;
}

async::Task<void> ShareViewController::share(std::shared_ptr<ShareViewController> controller,
                                             ShareItems::Items items) {
    const os::Logger channel = logger();
    ShareItems record = co_await ShareItems::read(std::move(items), channel);
    if (!record.isEmpty()) {
        co_await post(std::move(record));
    }
    // Whatever happened above, the main application is woken and the share sheet closed, in this
    // order.
    if (const auto wakeUp = URL::URLWithString(kWakeUpURL)) {
        NSWorkspace::sharedWorkspace()->openURL(*wakeUp);
    }
    if (const auto context = controller->extensionContext()) {
        context->completeRequestReturningItems(std::nullopt, nullptr);
    }
}
