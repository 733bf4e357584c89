#include "share/ShareItems.h"

#include <Foundation/String.h>

#include <algorithm>

namespace {

using Provider = std::shared_ptr<NSItemProvider>;

// The attachments of every item, in item order and then attachment order.
std::vector<Provider> providersOf(const ShareItems::Items& items) {
    std::vector<Provider> providers;
    for (const auto& item : items) {
        if (const auto& attachments = item->attachments()) {
            providers.insert(providers.end(), attachments->begin(), attachments->end());
        }
    }
    return providers;
}

// A provider that offers only the PDF rendering of a page, which a browser hands over beside the
// page information of the same page.
bool isPDFOnly(const NSItemProvider& provider, const std::string& pdf) {
    const auto types = provider.registeredTypeIdentifiers();
    return types.size() == 1 && types.front() == pdf;
}

// Adds what one provider holds to `record`. True when it was page information.
async::Task<bool> readProvider(ShareItems& record, Provider provider, const os::Logger& logger) {
    if (logger.isEnabled(os::LogLevel::info)) {
        logger.info("Shared item types: %{public}s",
                    joined(provider->registeredTypeIdentifiers(), ", "));
    }
    const std::string fileURL = UTType::fileURL().identifier();

    if (provider->hasItemConformingToTypeIdentifier(UTType::propertyList().identifier())) {
        if (auto page = co_await ShareItems::loadPageInfo(provider)) {
            logger.info("Page info: link %{bool}d, selection %{bool}d", page->url.has_value(),
                        page->selection.has_value());
            if (page->url) {
                record.addLink(std::move(*page->url), std::move(page->title));
            }
            if (page->selection) {
                record.addText(*page->selection);
            }
            co_return true;
        }
    }

    if (provider->hasItemConformingToTypeIdentifier(UTType::url().identifier()) &&
        !provider->hasItemConformingToTypeIdentifier(fileURL)) {
        const UTType url = UTType::url();
        if (auto link = co_await ShareItems::loadURL(provider, url)) {
            record.addLink(std::move(*link), std::nullopt);
            co_return false;
        }
    }

    if (provider->hasItemConformingToTypeIdentifier(UTType::plainText().identifier()) &&
        !provider->hasItemConformingToTypeIdentifier(fileURL)) {
        // A text provider whose text cannot be loaded ends here: it is not tried as a file.
        if (auto text = co_await ShareItems::loadString(provider)) {
            record.addText(std::move(*text));
        }
        co_return false;
    }

    if (ShareItems::isFile(*provider)) {
        record.files.push_back(std::move(provider));
    } else {
        logger.info("Shared item skipped: not text, a link or a file");
    }
    co_return false;
}

async::Task<ShareItems> readHere(ShareItems::Items items, os::Logger logger) {
    ShareItems record;
    bool hasPage = false;
    for (const auto& provider : providersOf(items)) {
        // Each provider is read to its end before the next one starts.
        if (co_await readProvider(record, provider, logger)) {
            hasPage = true;
        }
    }

    if (hasPage) {
        const std::string pdf = UTType::pdf().identifier();
        std::erase_if(record.files, [&pdf](const auto& file) { return isPDFOnly(*file, pdf); });
    }

    for (const auto& item : items) {
        const auto& content = item->attributedContentText();
        if (!content) {
            continue;
        }
        const std::string text =
            trimmingCharacters(content->string, CharacterSet::whitespacesAndNewlines);
        if (text.empty()) {
            continue;
        }
        if (record.isEmpty()) {
            record.addText(text);
        } else if (record.links().size() == 1) {
            record.setTitleOfLink(0, text);
        }
    }

    record.removeLinksFromText();
    co_return record;
}

}  // namespace

async::Task<ShareItems> ShareItems::read(Items items, os::Logger logger) {
    co_return co_await async::onGeneralExecutor(readHere(std::move(items), std::move(logger)));
}
