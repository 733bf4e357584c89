#pragma once
// The deferred flush plan: this system's own extension of the file manager, a file service that
// the platform lacks. On the Mac it is a category on NSFileManager, which a macOS build writes in
// place of these two files. C++ has no categories, so the two operations that a double must cover
// are declared in the class (NSFileManager.h) and defined here, with what they keep,
// `NSFileManager::DeferredFlushes` below.
//
// A copy made with NSFileCopyDeferringSynchronization starts the flush of each file and folder as
// it is made and does not wait for it; `synchronizeItemAtURL` of a folder above it, or
// `synchronizeItemsAtURLs` of many at once, waits for all of them together, so that many copies
// share one commit of the file system instead of waiting for one each.

#include "Foundation/NSFileManager.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// With NSFileCopySynchronizing: the flush of each file and folder of the copy is started as it is
// made but not waited for; `synchronizeItemAtURL` of the folder that holds the copy, or of any
// folder above it, waits for all of them at once and fails when one of them failed. The manager
// keeps the descriptors until then, a bounded number: past it, it waits for those it has.
inline constexpr unsigned long NSFileCopyDeferringSynchronization = 1UL << 2;

// Descriptors of copies whose flush was started and not yet waited for, each with the path it was
// made at, and the failures of those already waited for that no synchronize call has reported.
// Safe on any thread.
struct NSFileManager::DeferredFlushes {
    DeferredFlushes();
    ~DeferredFlushes();
    DeferredFlushes(const DeferredFlushes&) = delete;
    DeferredFlushes& operator=(const DeferredFlushes&) = delete;

    // Past this many open descriptors, a copy waits for those there are: a share of many files
    // must never run out of descriptors. A quarter of what the process may open, so that the rest
    // of it keeps room, and never more than 2,048.
    const std::size_t mostOpen;

    struct Entry {
        std::string path;
        int fd = -1;   // -1 once waited for
        int code = 0;  // the errno value of a failed flush
    };

    // Waits for each entry's flush: what is left are the failures, their descriptors closed.
    static void wait(std::vector<Entry>& batch);

    // Waits for each entry's flush, several at once: a wait for an item whose commit the file
    // system has made already still costs a flush of the device's cache, and flushes that are
    // asked for together are made as one. Each entry's code tells how its flush went.
    static void waitTogether(std::vector<Entry>& batch);

    // Starts the flush of the file `fd`, a copy at `path`, and on success takes it over for a
    // later wait: 0, or an errno value (then `fd` stays the caller's). A file system that cannot
    // start one only waits longer later.
    int startAndKeep(std::string path, int fd);

    // Takes over `fd`, whose flush was started (or need not be), for a later wait.
    void add(std::string path, int fd);

    // The entries at or below `path`, taken out.
    std::vector<Entry> takeBelow(const std::string& path);

    // The entries at or below any of `paths`, taken out, each with the index of the first of
    // `paths` that it is at or below. An empty path stands for none.
    std::vector<std::pair<Entry, std::size_t>> takeBelowAny(const std::vector<std::string>& paths);

    // Forgets the entries at or below `path`, whose items are gone, closing their descriptors.
    void discardBelow(const std::string& path);

    // Gives the entries below `from` their place below `to`, after a move.
    void move(const std::string& from, const std::string& to);

  private:
    template <class Predicate>
    std::vector<Entry> take(Predicate matches);

    std::mutex lock_;
    std::vector<Entry> entries_;
    std::size_t open_ = 0;
};
