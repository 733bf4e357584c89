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
#include <system_error>
#include <thread>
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
        {
            std::lock_guard guard(lock_);
            if (job_ == nullptr && helpers > 0) {
                startUpTo(std::min(helpers, kWaiters));
                job.wanted = std::min(helpers, threads_);
                job_ = &job;
            }
        }
        wake_.notify_all();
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

    // Under the lock.
    void startUpTo(std::size_t wanted) {
        while (threads_ < wanted) {
            try {
                std::thread([this] { help(); }).detach();
            } catch (const std::system_error&) {
                return;
            }
            ++threads_;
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

// The most descriptors of deferred copies kept open, and the most items flushed together.
constexpr std::size_t kMostDeferred = 2048;
constexpr std::size_t kItemsAtOnce = 512;

// The deferred flushes keep up to kMostDeferred descriptors open, and a batch of items opens
// kItemsAtOnce more. The kernel grows the descriptor table by doubling it when a descriptor past
// its end is opened, and each growth once the process has threads waits for a grace period of the
// kernel. So the table is grown once, while the program starts and has no thread yet: a
// descriptor numbered past what a share uses (or the last that the process may open) is made and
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
    std::vector<bool> flushed(urls.size(), true);
    // A few items at a time, so that the folders opened here stay as few as the copies kept open,
    // whatever their number.
    const std::size_t atOnce = std::min(kItemsAtOnce, deferred_->mostOpen);
    for (std::size_t first = 0; first < urls.size(); first += atOnce) {
        synchronizeTogether(urls, first, std::min(urls.size(), first + atOnce), flushed);
    }
    return flushed;
}

void NSFileManager::synchronizeTogether(const std::vector<URL>& urls, std::size_t first,
                                        std::size_t end, std::vector<bool>& flushed) {
    // Every descriptor of every item, each with the item it answers for.
    std::vector<DeferredFlushes::Entry> entries;
    std::vector<std::size_t> owners;
    for (std::size_t i = first; i < end; ++i) {
        if (!urls[i].isFileURL()) {
            flushed[i] = false;
            continue;
        }
        const std::string path = urls[i].path();
        for (auto& entry : deferred_->takeBelow(path)) {
            entries.push_back(std::move(entry));
            owners.push_back(i);
        }
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            flushed[i] = false;
            continue;
        }
        entries.push_back({path, fd, 0});
        owners.push_back(i);
    }
    DeferredFlushes::waitTogether(entries);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].code != 0) {
            flushed[owners[k]] = false;
        }
    }
}
