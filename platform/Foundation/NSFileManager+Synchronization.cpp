#include "Foundation/NSFileManager+Synchronization.h"

#include "Foundation/FileDescriptor.h"
#include "Foundation/FileErrors.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

using foundation::FileDescriptor;

namespace {

std::string_view withoutSlash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

bool isAtOrBelow(std::string_view item, std::string_view folder) {
    folder = withoutSlash(folder);
    return item.starts_with(folder) &&
           (item.size() == folder.size() || item[folder.size()] == '/' || folder == "/");
}

// The threads that wait for flushes beside the caller: at most kWaiters of them, started when
// first needed and kept for the life of the process, so that a share of any size starts a few
// threads in all rather than a few for every batch of descriptors. Flushes waited for on more
// threads at once are joined into fewer commits of the file system, up to about 32 on ext4 over
// an SSD. Never destroyed: a thread may still wait for work when the process exits.
class FlushHelpers {
  public:
    static constexpr std::size_t kWaiters = 32;

    static FlushHelpers& shared() {
        static FlushHelpers* const instance = new FlushHelpers;
        return *instance;
    }

    // Calls `each(i)` for every i below `count`, on the calling thread and on up to `helpers` of
    // the kept threads, and returns once every call has returned. A helper that cannot start, or
    // is busy with another caller's calls, leaves its share to the caller.
    void forEach(std::size_t count, std::size_t helpers,
                 const std::function<void(std::size_t)>& each) {
        Job job{each, count};
        const std::size_t wanted = std::min(helpers, kWaiters);
        bool published = false;
        bool waiting = false;
        {
            std::lock_guard guard(lock_);
            if (job_ == nullptr && wanted > 0) {
                job.wanted = std::min(wanted, threads_);
                waiting = job.wanted > 0;
                job_ = &job;
                published = true;
            }
        }
        if (waiting) {
            wake_.notify_all();
        }
        if (published) {
            startMissing(job, wanted);
        }
        work(job);
        std::unique_lock guard(lock_);
        if (job_ == &job) {
            job_ = nullptr;  // no helper joins any more
        }
        idle_.wait(guard, [&job] { return job.active == 0; });
    }

  private:
    struct Job {
        const std::function<void(std::size_t)>& each;
        std::size_t count;
        std::atomic<std::size_t> next{0};
        std::size_t wanted = 0;  // helpers that may still join, under the lock
        std::size_t active = 0;  // helpers at work, under the lock
    };

    static void work(Job& job) {
        for (std::size_t i = job.next++; i < job.count; i = job.next++) {
            job.each(i);
        }
    }

    // Starts the threads that `job` wants and that are not there yet, one by one, each joining
    // the job as it starts, so that the first calls begin while the last threads are made.
    void startMissing(Job& job, std::size_t wanted) {
        for (;;) {
            std::lock_guard guard(lock_);
            if (threads_ >= wanted || job.next >= job.count) {
                return;
            }
            try {
                std::thread([this] { help(); }).detach();
            } catch (const std::system_error&) {
                return;
            }
            ++threads_;
            ++job.wanted;
        }
    }

    void help() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return job_ != nullptr && job_->wanted > 0; });
            Job& job = *job_;
            --job.wanted;
            ++job.active;
            guard.unlock();
            work(job);
            guard.lock();
            // Under the lock, so that the caller, which waits under it, cannot end the job first.
            if (--job.active == 0) {
                idle_.notify_all();
            }
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Job* job_ = nullptr;  // the calls that helpers may join
    std::size_t threads_ = 0;
};

// The most descriptors of deferred copies kept open.
constexpr std::size_t kMostDeferred = 2048;

// The deferred flushes keep up to kMostDeferred descriptors open, and the flush of many items opens
// one more on each thread that waits. The kernel grows the descriptor table by doubling it when a
// descriptor past its end is opened, and each growth once the process has threads waits for a grace
// period of the kernel. So the table is grown once, while the program starts and has no thread yet:
// a descriptor numbered past what a share uses (or the last that the process may open) is made and
// closed at once.
[[maybe_unused]] const bool descriptorTableGrown = [] {
    int pastUse = 4095;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= rlim_t(pastUse)) {
        pastUse = static_cast<int>(limit.rlim_cur) - 1;
    }
    const int any = open("/", O_PATH | O_CLOEXEC);
    if (any < 0) {
        return false;
    }
    const int past = fcntl(any, F_DUPFD_CLOEXEC, pastUse);
    ::close(any);
    if (past >= 0) {
        ::close(past);
    }
    return past >= 0;
}();

std::size_t mostOpenDescriptors() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMostDeferred;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, kMostDeferred);
}

}  // namespace

NSFileManager::DeferredFlushes::DeferredFlushes() : mostOpen(mostOpenDescriptors()) {}

NSFileManager::DeferredFlushes::~DeferredFlushes() {
    for (const auto& entry : entries_) {
        if (entry.fd >= 0) {
            ::close(entry.fd);
        }
    }
}

void NSFileManager::DeferredFlushes::wait(std::vector<Entry>& batch) {
    waitTogether(batch);
    std::erase_if(batch, [](const Entry& entry) { return entry.code == 0; });
}

void NSFileManager::DeferredFlushes::waitTogether(std::vector<Entry>& batch) {
    // A few flushes are waited for here alone.
    FlushHelpers::shared().forEach(batch.size(), batch.size() / 8, [&batch](std::size_t i) {
        Entry& entry = batch[i];
        if (entry.fd < 0) {
            return;
        }
        FileDescriptor fd(entry.fd);
        entry.fd = -1;
        entry.code = foundation::synchronize(fd.get());
        if (entry.code == 0) {
            entry.code = fd.close();
        }
    });
}

int NSFileManager::DeferredFlushes::startAndKeep(std::string path, int fd) {
    if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL &&
        errno != ESPIPE && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
    add(std::move(path), fd);
    return 0;
}

void NSFileManager::DeferredFlushes::add(std::string path, int fd) {
    std::vector<Entry> batch;
    {
        std::lock_guard guard(lock_);
        entries_.push_back({std::move(path), fd, 0});
        if (++open_ < mostOpen) {
            return;
        }
        batch = take([](const Entry& entry) { return entry.fd >= 0; });
    }
    wait(batch);
    std::lock_guard guard(lock_);
    entries_.insert(entries_.end(), batch.begin(), batch.end());
}

std::vector<NSFileManager::DeferredFlushes::Entry> NSFileManager::DeferredFlushes::takeBelow(
    const std::string& path) {
    std::lock_guard guard(lock_);
    return take([&path](const Entry& entry) { return isAtOrBelow(entry.path, path); });
}

std::vector<std::pair<NSFileManager::DeferredFlushes::Entry, std::size_t>>
NSFileManager::DeferredFlushes::takeBelowAny(const std::vector<std::string>& paths) {
    // Each folder once, as the first of `paths` that names it. An entry is at or below a folder
    // when the folder is the entry's own path, or its path up to one of its separators.
    std::unordered_map<std::string_view, std::size_t> firstNaming;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i].empty()) {
            firstNaming.emplace(withoutSlash(paths[i]), i);
        }
    }
    const auto root = firstNaming.find("/");
    const auto ownerOf = [&](std::string_view item) {
        std::size_t owner = paths.size();
        const auto consider = [&](std::string_view folder) {
            if (const auto found = firstNaming.find(folder); found != firstNaming.end()) {
                owner = std::min(owner, found->second);
            }
        };
        consider(item);
        for (auto slash = item.find('/'); slash != std::string_view::npos;
             slash = item.find('/', slash + 1)) {
            consider(item.substr(0, slash));
        }
        if (root != firstNaming.end() && item.starts_with('/')) {
            owner = std::min(owner, root->second);
        }
        return owner;
    };
    std::vector<std::pair<Entry, std::size_t>> taken;
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [&](Entry& entry) {
        const std::size_t owner = ownerOf(entry.path);
        if (owner == paths.size()) {
            return false;
        }
        open_ -= entry.fd >= 0 ? 1 : 0;
        taken.emplace_back(std::move(entry), owner);
        return true;
    });
    return taken;
}

void NSFileManager::DeferredFlushes::discardBelow(const std::string& path) {
    for (const auto& entry : takeBelow(path)) {
        if (entry.fd >= 0) {
            ::close(entry.fd);
        }
    }
}

void NSFileManager::DeferredFlushes::move(const std::string& from, const std::string& to) {
    std::lock_guard guard(lock_);
    for (auto& entry : entries_) {
        if (isAtOrBelow(entry.path, from)) {
            entry.path = to + entry.path.substr(withoutSlash(from).size());
        }
    }
}

template <class Predicate>
std::vector<NSFileManager::DeferredFlushes::Entry> NSFileManager::DeferredFlushes::take(
    Predicate matches) {
    std::vector<Entry> taken;
    std::erase_if(entries_, [&](Entry& entry) {
        if (!matches(entry)) {
            return false;
        }
        open_ -= entry.fd >= 0 ? 1 : 0;
        taken.push_back(std::move(entry));
        return true;
    });
    return taken;
}

bool NSFileManager::synchronizeItemAtURL(const URL& url, NSError* error) {
    const std::string sentence = "“" + foundation::nameOf(url) + "” couldn't be flushed to storage";
    if (!url.isFileURL()) {
        return foundation::reportNotFileURL(error, sentence, foundation::kReadUnsupportedScheme);
    }
    // The copies below it first: their flushes were started as they were made, so one wait here
    // mostly finds them done.
    std::vector<DeferredFlushes::Entry> failed = deferred_->takeBelow(url.path());
    DeferredFlushes::wait(failed);
    if (!failed.empty()) {
        return foundation::report(error, sentence, {failed.front().code, failed.front().path, {}},
                                  {url.path()});
    }
    // Read-only is enough for fsync, and it opens folders too; not blocking, so that a fifo in the
    // item's place is refused rather than waited for.
    FileDescriptor fd(open(url.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return foundation::report(error, sentence, {errno, {}, {}}, {});
    }
    int code = foundation::synchronize(fd.get());
    if (code == 0) {
        code = fd.close();
    }
    return code == 0 || foundation::report(error, sentence, {code, {}, {}}, {});
}

std::vector<bool> NSFileManager::synchronizeItemsAtURLs(const std::vector<URL>& urls) {
    std::vector<std::string> paths(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (urls[i].isFileURL()) {
            paths[i] = urls[i].path();
        }
    }
    // The deferred copies below every item, taken in one pass, then the items themselves: each is
    // one flush, and all of them are waited for together. An item is opened only by the thread
    // that waits for it, while it waits, so that the flushes start at once and no more of the
    // items are open than there are threads, which are as few as the copies that may be kept.
    const auto below = deferred_->takeBelowAny(paths);
    std::vector<int> codes(below.size() + urls.size(), 0);
    const std::size_t helpers = std::min(codes.size() / 8, deferred_->mostOpen - 1);
    FlushHelpers::shared().forEach(codes.size(), helpers, [&](std::size_t k) {
        int descriptor = -1;
        if (k < below.size()) {
            // A copy whose flush failed while it waited earlier keeps its failure.
            descriptor = below[k].first.fd;
            codes[k] = below[k].first.code;
        } else if (const std::string& path = paths[k - below.size()]; path.empty()) {
            codes[k] = EINVAL;
        } else {
            // Read-only is enough for fsync, and it opens folders too; not blocking, so that a
            // fifo in the item's place is refused rather than waited for.
            descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            codes[k] = descriptor < 0 ? errno : 0;
        }
        if (descriptor < 0) {
            return;
        }
        FileDescriptor fd(descriptor);
        codes[k] = foundation::synchronize(fd.get());
        if (codes[k] == 0) {
            codes[k] = fd.close();
        }
    });
    std::vector<bool> flushed(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        flushed[i] = codes[below.size() + i] == 0;
    }
    for (std::size_t k = 0; k < below.size(); ++k) {
        if (codes[k] != 0) {
            flushed[below[k].second] = false;
        }
    }
    return flushed;
}
