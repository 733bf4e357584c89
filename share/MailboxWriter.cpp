// The mailbox writer: one share record becomes one share folder in the mailbox.

#include "share/ShareViewController.h"

#include <Foundation/NSFileManager+Synchronization.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSJSONSerialization.h>
#include <Foundation/String.h>
#include <Foundation/UUID.h>

#include <string>
#include <vector>

namespace {

// The log line of a share that was not posted; its one value is the reason.
constexpr std::string_view kNotPosted = "Shared items not posted: %{public}s";

// Takes the text out of `items`: it may be large, and it is not needed after this.
PropertyList shareObject(ShareItems& items, std::int64_t folders) {
    PropertyListArray links;
    links.reserve(items.links().size());
    for (const auto& link : items.links()) {
        // Emplaced: an initializer list would make each entry twice.
        PropertyListDictionary object;
        object.emplace("url", link.url().absoluteString());
        if (link.title) {
            object.emplace("title", *link.title);
        }
        links.emplace_back(std::move(object));
    }
    // Emplaced one by one: the elements of an initializer list can only be copied.
    PropertyListDictionary share;
    share.emplace("text", items.takeText());
    share.emplace("links", std::move(links));
    share.emplace("folders", folders);
    return share;
}

// Flushes what the share folder's final name will promise beyond the copies and their folders,
// flushed already: the folder "files" that names those, the share file, and the share folder. The
// rename itself is flushed through the mailbox afterwards.
bool synchronizeShareFolder(NSFileManager& manager, const URL& folder, const URL& shareFile,
                            bool hasCopies, NSError* error) {
    if (hasCopies &&
        !manager.synchronizeItemAtURL(folder.appendingPathComponent("files", true), error)) {
        return false;
    }
    return manager.synchronizeItemAtURL(shareFile, error) &&
           manager.synchronizeItemAtURL(folder, error);
}

}  // namespace

async::Task<void> ShareViewController::post(ShareItems items) {
    const os::Logger& log = logger();
    const auto manager = NSFileManager::defaultManager();
    const auto container =
        manager->containerURLForSecurityApplicationGroupIdentifier(std::string(kApplicationGroup));
    if (!container) {
        log.error(kNotPosted, "no group container");
        co_return;
    }
    const URL mailbox = container->appendingPathComponent(kMailboxFolder, true);
    const std::string identifier = lowercased(UUID().uuidString());
    const URL folder =
        mailbox.appendingPathComponent(identifier + std::string(kPartialSuffix), true);

    // A share is its owner's alone: the share folder, and the mailbox and container when this
    // post makes them, are closed to everyone else whatever the umask. Folders that exist keep
    // their mode.
    const PropertyListDictionary ownerOnly{{NSFilePosixPermissions, std::int64_t{0700}}};
    NSError error;
    bool written = manager->createDirectoryAtURL(folder, true, &ownerOnly, &error);
    if (written) {
        const std::size_t n = items.files.size();
        std::vector<URL> copies;
        std::int64_t folders = 0;
        for (std::size_t i = 0; i < n; ++i) {
            URL destination = folder.appendingPathComponent("files/" + std::to_string(i), true);
            const ShareItems::Copy result = co_await ShareItems::copy(items.files[i], destination);
            switch (result.kind()) {
                case ShareItems::Copy::Case::file:
                    copies.push_back(std::move(destination));
                    break;
                case ShareItems::Copy::Case::folder:
                    ++folders;
                    [[fallthrough]];
                case ShareItems::Copy::Case::unreadable:
                    // The copier may have made the folder before its copy failed; a reader must
                    // find no empty number in the share.
                    manager->removeItemAtURL(destination, nullptr);
                    break;
            }
        }
        // Every copy's flush was started as it was made, and they are waited for together. The
        // folder that names a copy is the copier's, never the shared file: a copy that cannot be
        // flushed with its entry goes, as if it could not be copied, and the post goes on without
        // it.
        long copied = 0;
        const std::vector<bool> flushed = manager->synchronizeItemsAtURLs(copies);
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (flushed[i]) {
                ++copied;
            } else {
                manager->removeItemAtURL(copies[i], nullptr);
            }
        }
        // Nor a "files" folder that names no copy.
        if (copied == 0 && n > 0) {
            manager->removeItemAtURL(folder.appendingPathComponent("files", true), nullptr);
        }
        const URL shareFile = folder.appendingPathComponent("share.json");
        const URL finalFolder = mailbox.appendingPathComponent(identifier, true);
        const bool hasText = !items.text().empty();
        // Written as it is serialised, so that the text is in memory once, not three times over.
        const PropertyList share = shareObject(items, folders);
        const auto serialise = [&share](const NSFileOutput& output, NSError* failure) {
            return NSJSONSerialization::writeJSONObject(
                share, output, NSJSONWritingWithoutEscapingSlashes, failure);
        };
        written = manager->writeContentsToURL(shareFile, 0, serialise, &error) &&
                  synchronizeShareFolder(*manager, folder, shareFile, copied > 0, &error) &&
                  manager->moveItemAtURL(folder, finalFolder, &error);
        if (written) {
            // The share is complete under its final name; a failed flush of the rename can only
            // lose that name on a power loss, which leaves a ".partial" folder, never a torn share.
            manager->synchronizeItemAtURL(mailbox, nullptr);
            manager->synchronizeItemAtURL(*container, nullptr);
            log.info("Shared items posted: %ld link(s), %ld of %ld file(s), text %{bool}d",
                     static_cast<long>(items.links().size()), copied, static_cast<long>(n),
                     hasText);
            co_return;
        }
    }
    log.error(kNotPosted, error.localizedDescription);
    manager->removeItemAtURL(folder, nullptr);
}
