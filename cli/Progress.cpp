/*
 * Draws one self-rewriting line while a share's files are copied. copyPlanFor totals the files
 * beforehand; CopyProgress then stands in front of the real file manager and forwards each call to
 * it. The copy calls record what is under way, and a drawer thread, begun by start, wakes at
 * intervals and measures the growing destination file. The two sides share their state under
 * lock_. The first call of another kind handled here runs finish, which erases the line for good.
 */
#include "cli/Progress.h"

#include "cli/StandInItemProvider.h"

#include <Foundation/FileDescriptor.h>
#include <Foundation/NSExtensionItem.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

namespace cli {
namespace {

constexpr std::string_view kFileURLType = "public.file-url";
// How often the line is brought up to date.
constexpr auto kInterval = std::chrono::milliseconds(200);

// The size of the regular file at `path` (through links), or nothing for anything else.
std::optional<std::uintmax_t> regularFileSize(const std::string& path) {
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uintmax_t>(status.st_size);
}

// The path of the file that `provider` hands the copier, or nothing for a folder or none.
std::optional<std::string> copiedPath(const StandInItemProvider& provider) {
    // A file URL entry decides alone: when it holds something other than a file URL the answer is
    // nothing, even if file representations exist. Only without such an entry is the first
    // representation taken.
    if (const auto found = provider.items().find(kFileURLType); found != provider.items().end()) {
        const auto* item = std::get_if<NSSecureCoding>(&found->second);
        const URL* url = item != nullptr ? std::get_if<URL>(item) : nullptr;
        if (url == nullptr || !url->isFileURL()) {
            return std::nullopt;
        }
        return url->path();
    }
    if (!provider.fileRepresentations().empty()) {
        return provider.fileRepresentations().begin()->second;
    }
    return std::nullopt;
}

}  // namespace

CopyPlan copyPlanFor(const NSExtensionContext::Items& items) {
    CopyPlan plan;
    for (const auto& object : items) {
        const auto item = std::dynamic_pointer_cast<NSExtensionItem>(object);
        if (!item || !item->attachments()) {
            continue;
        }
        for (const auto& attachment : *item->attachments()) {
            const auto provider = std::dynamic_pointer_cast<StandInItemProvider>(attachment);
            const auto path = provider ? copiedPath(*provider) : std::nullopt;
            if (!path) {
                continue;
            }
            struct stat status = {};
            if (::stat(path->c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                provider->items().contains(kFileURLType)) {
                continue;  // a shared folder is counted, not copied
            }
            ++plan.files;
            // A path that is missing or not a regular file still counts as a file, with 0 bytes,
            // so the plan's total can be too low; draw allows for that.
            plan.bytes += regularFileSize(*path).value_or(0);
        }
    }
    return plan;
}

std::string progressLine(std::uintmax_t copied, std::uintmax_t total, std::size_t file,
                         std::size_t files) {
    struct Unit {
        double size;
        const char* name;
    };
    constexpr std::array kUnits = {Unit{1e9, "GB"}, Unit{1e6, "MB"}, Unit{1e3, "kB"}};
    std::array<char, 96> text{};
    const Unit* unit = nullptr;
    // The total picks the unit for both numbers, so they compare directly: 1000000 of 2500000
    // gives "copying 1.0 of 2.5 MB". A total of 999 matches no unit and is shown in whole bytes.
    for (const auto& candidate : kUnits) {
        if (static_cast<double>(total) >= candidate.size) {
            unit = &candidate;
            break;
        }
    }
    if (unit != nullptr) {
        std::snprintf(text.data(), text.size(), "copying %.1f of %.1f %s, file %zu of %zu",
                      static_cast<double>(copied) / unit->size,
                      static_cast<double>(total) / unit->size, unit->name, file, files);
    } else {
        std::snprintf(text.data(), text.size(), "copying %ju of %ju B, file %zu of %zu", copied,
                      total, file, files);
    }
    return text.data();
}

CopyProgress::CopyProgress(std::shared_ptr<NSFileManager> manager, CopyPlan plan, int descriptor,
                           std::chrono::milliseconds delay)
    : ForwardingFileManager(std::move(manager)),
      plan_(plan),
      descriptor_(descriptor),
      delay_(delay) {}

CopyProgress::~CopyProgress() {
    finish();
    {
        // The drawer uses this object's members, so it must be joined before they go. Without a
        // call of start there is no thread to join.
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (drawer_.joinable()) {
        drawer_.join();
    }
}

void CopyProgress::start() {
    // Call at most once: assigning over a thread that is still joinable ends the process.
    drawer_ = std::thread([this] { draw(); });
}

void CopyProgress::finish() {
    // draw holds lock_ from its check of finished_ through its write, so no line can appear after
    // this returns. A second call finds shown_ false and writes nothing.
    std::lock_guard guard(lock_);
    if (shown_) {
        // Back to the start of the line, and everything to its end erased.
        foundation::writeAll(descriptor_, "\r\033[K");
        shown_ = false;
    }
    finished_ = true;
}

// The caller must hold lock_, which guards line_ and shown_.
void CopyProgress::show(const std::string& whole) {
    // A line that wraps could not be rewritten in place: it is cut to the terminal's width.
    std::string text = whole;
    winsize size{};
    // At 80 columns a text of 80 or more is cut to 79, which leaves the last column free. When the
    // width is unknown the text stays whole.
    if (::ioctl(descriptor_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        text.size() >= size.ws_col) {
        text.resize(size.ws_col - 1U);
    }
    if (text != line_ || !shown_) {
        foundation::writeAll(descriptor_, "\r" + text + "\033[K");
        line_ = text;
        shown_ = true;
    }
}

void CopyProgress::draw() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // The wait releases lock_, which lets copies begin and end between two drawings.
        wake_.wait_for(guard, kInterval);
        // Nothing is drawn until delay_ has passed since the first copy began, so a quick share
        // shows no line at all.
        if (stopping_ || finished_ || !firstCopy_ ||
            std::chrono::steady_clock::now() - *firstCopy_ < delay_) {
            continue;
        }
        std::uintmax_t copied = done_;
        // The running copy adds its size so far, capped at the source's: with 300 bytes done and
        // 150 of 200 written, 450 are shown.
        if (!destination_.empty()) {
            copied += std::min(regularFileSize(destination_).value_or(0), expected_);
        }
        // The plan may have counted too little; taking the larger value avoids lines such as "file
        // 3 of 2" or more bytes copied than the total.
        const std::size_t files = std::max(plan_.files, started_);
        show(progressLine(copied, std::max(plan_.bytes, copied), std::max<std::size_t>(started_, 1),
                          files));
    }
}

bool CopyProgress::copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL,
                                            unsigned long options, NSError* error) {
    // Measured before lock_ is taken, so that a slow disk does not hold up the drawer. Anything
    // but a regular file counts 0.
    const std::uintmax_t expected =
        srcURL.isFileURL() ? regularFileSize(srcURL.path()).value_or(0) : 0;
    {
        std::lock_guard guard(lock_);
        if (!firstCopy_) {
            firstCopy_ = std::chrono::steady_clock::now();
        }
        ++started_;
        expected_ = expected;
        destination_ = dstURL.isFileURL() ? dstURL.path() : std::string();
    }
    const bool copied =
        ForwardingFileManager::copyItemAtURLWithOptions(srcURL, dstURL, options, error);
    {
        // Both changes happen under one lock, or the drawer could count the finished file twice,
        // in done_ and through destination_. The expected size is added even when the copy failed.
        std::lock_guard guard(lock_);
        done_ += expected;
        destination_.clear();
    }
    return copied;
}

// The calls below come once the copies are done (the share file, the final rename, the flush)
// or when the post gives up (the removal): the line goes before anything is logged.

bool CopyProgress::moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) {
    finish();
    return ForwardingFileManager::moveItemAtURL(srcURL, dstURL, error);
}

bool CopyProgress::removeItemAtURL(const URL& url, NSError* error) {
    finish();
    return ForwardingFileManager::removeItemAtURL(url, error);
}

bool CopyProgress::synchronizeItemAtURL(const URL& url, NSError* error) {
    finish();
    return ForwardingFileManager::synchronizeItemAtURL(url, error);
}

std::vector<bool> CopyProgress::synchronizeItemsAtURLs(const std::vector<URL>& urls) {
    finish();
    return ForwardingFileManager::synchronizeItemsAtURLs(urls);
}

bool CopyProgress::writeData(const Data& data, const URL& url, unsigned long options,
                             NSError* error) {
    finish();
    return ForwardingFileManager::writeData(data, url, options, error);
}

// Like the other calls that end the line, this erases it before forwarding, so output from the
// call below starts on a clear line.
bool CopyProgress::writeContentsToURL(const URL& url, unsigned long options,
                                      const NSFileContent& content, NSError* error) {
    finish();
    return ForwardingFileManager::writeContentsToURL(url, options, content, error);
}

}  // namespace cli
