#include "cli/ShareFolderWatch.h"

#include "cli/Interruption.h"

#include <share/ShareViewController.h>

#include <cerrno>
#include <functional>
#include <string_view>

namespace cli {
namespace {

namespace fs = std::filesystem;

fs::path pathOf(const URL& url) {
    return fs::path(url.path()).lexically_normal();
}

// Runs `work` unless the run was interrupted, which refuses it with an error instead.
bool guarded(NSError* error, const std::function<bool()>& work) {
    bool ran = false;
    const bool answer = unlessInterrupted([&] {
        ran = true;
        return work();
    });
    if (!ran && error != nullptr) {
        *error = NSError::posix(EINTR, "The share was interrupted");
    }
    return ran && answer;
}

}  // namespace

std::optional<fs::path> ShareFolderWatch::postedFolder() const {
    std::lock_guard guard(lock_);
    return posted_;
}

bool ShareFolderWatch::isShareFolder(const fs::path& folder) const {
    return mailbox_ && folder.parent_path() == *mailbox_ &&
           folder.filename().string().ends_with(ShareViewController::kPartialSuffix);
}

bool ShareFolderWatch::createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                                            const PropertyListDictionary* attributes,
                                            NSError* error) {
    // Also inside the share folder: with its parents, a copy's folder would make a share folder
    // that an interruption has just removed anew.
    return guarded(error, [&] {
        if (!ForwardingFileManager::createDirectoryAtURL(url, withIntermediateDirectories,
                                                         attributes, error)) {
            return false;
        }
        const fs::path folder = pathOf(url);
        if (isShareFolder(folder)) {
            std::lock_guard guard(lock_);
            if (!partial_) {
                partial_ = folder;
                noteLeftover(folder);
            }
        }
        return true;
    });
}

bool ShareFolderWatch::copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL,
                                                unsigned long options, NSError* error) {
    // Not held off while it runs: a copy can take minutes. An interruption that comes meanwhile
    // removes the folder that the copy writes into, after which the copy adds nothing.
    return guarded(error, [] { return true; }) &&
           ForwardingFileManager::copyItemAtURLWithOptions(srcURL, dstURL, options, error);
}

bool ShareFolderWatch::moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) {
    return guarded(error, [&] {
        if (!ForwardingFileManager::moveItemAtURL(srcURL, dstURL, error)) {
            return false;
        }
        const fs::path from = pathOf(srcURL);
        std::lock_guard guard(lock_);
        if (partial_ && from == *partial_) {
            // Complete under its final name: the main application's from now on, and the run
            // goes on to wake it whatever signal comes.
            forgetLeftover(from);
            partial_.reset();
            posted_ = pathOf(dstURL);
            settleInterruptions();
        }
        return true;
    });
}

bool ShareFolderWatch::removeItemAtURL(const URL& url, NSError* error) {
    if (!ForwardingFileManager::removeItemAtURL(url, error)) {
        return false;
    }
    const fs::path removed = pathOf(url);
    bool wasShareFolder = false;
    {
        std::lock_guard guard(lock_);
        wasShareFolder = partial_ && removed == *partial_;
        if (wasShareFolder) {
            partial_.reset();
        }
    }
    // Outside the lock: an interruption's guard is always taken before it, never after.
    if (wasShareFolder) {
        forgetLeftover(removed);
    }
    return true;
}

bool ShareFolderWatch::writeData(const Data& data, const URL& url, unsigned long options,
                                 NSError* error) {
    return guarded(error,
                   [&] { return ForwardingFileManager::writeData(data, url, options, error); });
}

bool ShareFolderWatch::writeContentsToURL(const URL& url, unsigned long options,
                                          const NSFileContent& content, NSError* error) {
    return guarded(error, [&] {
        return ForwardingFileManager::writeContentsToURL(url, options, content, error);
    });
}

}  // namespace cli
