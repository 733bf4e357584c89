#include "Foundation/NSFileManager.h"

#include "Foundation/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

using foundation::FileDescriptor;

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<NSFileManager> manager;
    std::map<std::string, std::optional<URL>> groups;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

NSFileManager::NSFileManager() : deferred_(std::make_unique<DeferredFlushes>()) {}

NSFileManager::~NSFileManager() = default;

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (!r.manager) {
        r.manager = std::make_shared<NSFileManager>();
    }
    return r.manager;
}

void NSFileManager::setDefaultManager(std::shared_ptr<NSFileManager> manager) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.manager = std::move(manager);
}

std::optional<URL> NSFileManager::containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) const {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    const auto found = r.groups.find(groupIdentifier);
    return found == r.groups.end() ? std::nullopt : found->second;
}

void NSFileManager::setGroupContainer(const std::string& groupIdentifier,
                                      std::optional<URL> container) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.groups[groupIdentifier] = std::move(container);
}

namespace {

// Cocoa's codes for a URL whose scheme names no file.
constexpr long kReadUnsupportedScheme = 262;
constexpr long kWriteUnsupportedScheme = 518;

struct CloseDirectory {
    void operator()(DIR* stream) const { closedir(stream); }
};
using DirectoryStream = std::unique_ptr<DIR, CloseDirectory>;

// Takes over `fd`, an open folder, as a stream of its entries; nothing (and errno set) on failure.
DirectoryStream entriesOf(FileDescriptor& fd) {
    DirectoryStream stream(fdopendir(fd.get()));
    if (stream) {
        fd.release();
    }
    return stream;
}

bool isDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

std::string joinPath(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Why an operation failed: an errno value, the item it happened on when that is not an item the
// error's sentence names anyway, and words of our own where strerror has none that fit.
struct Failure {
    int code = 0;
    std::string item;
    std::string reason;
};

bool fail(Failure& failure, int code, std::string item, std::string reason = {}) {
    failure = {code, std::move(item), std::move(reason)};
    return false;
}

// Fills `error` with "<sentence>: <reason>." in the POSIX domain, the failure's item named in
// brackets unless it is one of `named`.
bool report(NSError* error, const std::string& sentence, Failure failure,
            std::initializer_list<std::string_view> named) {
    if (error) {
        std::string reason = failure.reason.empty() ? std::strerror(failure.code) : failure.reason;
        if (!failure.item.empty() &&
            std::find(named.begin(), named.end(), failure.item) == named.end()) {
            reason += " (“" + failure.item + "”)";
        }
        *error = NSError{"NSPOSIXErrorDomain", failure.code, sentence + ": " + reason + "."};
    }
    return false;
}

// How an error names a URL: by its path when it is a file URL, else by its whole text.
std::string nameOf(const URL& url) {
    return url.isFileURL() ? url.path() : url.absoluteString();
}

bool reportNotFileURL(NSError* error, const std::string& sentence, long code) {
    if (error) {
        *error = NSError{"NSCocoaErrorDomain", code,
                         sentence + ": only file URLs name items of the file system."};
    }
    return false;
}

// Removes the item `name` in the folder `dir` without following symbolic links: a folder with
// everything in it. It goes on past an entry it cannot remove, so that as little as possible is
// left, and reports the first failure. `makeWritable` opens up each folder first, which undoes a
// copy of ours that already took a read-only source folder's mode.
bool removeTree(int dir, const char* name, const std::string& path, bool makeWritable,
                Failure& failure) {
    struct stat status;
    if (fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(failure, errno, path);
    }
    if (!S_ISDIR(status.st_mode)) {
        return unlinkat(dir, name, 0) == 0 || fail(failure, errno, path);
    }
    FileDescriptor folder(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return fail(failure, errno, path);
    }
    if (makeWritable) {
        fchmod(folder.get(), S_IRWXU);
    }
    const DirectoryStream entries = entriesOf(folder);
    if (!entries) {
        return fail(failure, errno, path);
    }
    bool removedAll = true;
    Failure ignored;
    errno = 0;
    while (const dirent* entry = readdir(entries.get())) {
        if (!isDotOrDotDot(entry->d_name) &&
            !removeTree(dirfd(entries.get()), entry->d_name, joinPath(path, entry->d_name),
                        makeWritable, removedAll ? failure : ignored)) {
            removedAll = false;
        }
        errno = 0;
    }
    if (errno != 0 && removedAll) {
        return fail(failure, errno, path);
    }
    if (unlinkat(dir, name, AT_REMOVEDIR) != 0) {
        return removedAll ? fail(failure, errno, path) : false;
    }
    return removedAll;
}

// Whether the kernel refused to copy between these two files at all, rather than failed: it copies
// only within one file system (or between some of the same type), and some file systems have no
// such copy. The next, slower way is then taken from where this one stopped.
bool refusedInKernel(int code) {
    return code == EXDEV || code == ENOSYS || code == EOPNOTSUPP || code == EINVAL || code == EPERM;
}

// Where one transfer stopped: an errno value or 0, and the offset reached.
struct Transfer {
    int code;
    off_t reached;
};

// Copies the bytes of `src` from `from` to `end` (to its end when there is none) to the same
// offsets of `dst`. The kernel copies first; sendfile goes on where it refuses, and reading and
// writing where both refuse. A kernel copy that stops early is not taken at its word: files of
// /proc and /sys report no size and some file systems copy none of them, so the end is only where
// a read finds it.
Transfer transferRange(int src, int dst, off_t from, std::optional<off_t> end) {
    constexpr off_t kChunk = off_t{1} << 30;
    off_t in = from;
    off_t out = from;
    const auto wanted = [&] {
        return static_cast<std::size_t>(end ? std::min(kChunk, *end - in) : kChunk);
    };
    for (;;) {
        if (end && in >= *end) {
            return {0, in};
        }
        const ssize_t copied = copy_file_range(src, &in, dst, &out, wanted(), 0);
        if (copied > 0) {
            continue;
        }
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied < 0 && !refusedInKernel(errno)) {
            return {errno, in};
        }
        break;
    }
    if (lseek(dst, out, SEEK_SET) < 0) {
        return {errno, in};
    }
    for (;;) {
        if (end && in >= *end) {
            return {0, in};
        }
        const ssize_t sent = sendfile(dst, src, &in, wanted());
        if (sent > 0) {
            out += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && !refusedInKernel(errno)) {
            return {errno, in};
        }
        break;
    }
    // Each read is written out before the next, so that memory holds one buffer at most.
    std::vector<char> buffer(std::size_t{1} << 17);
    for (;;) {
        const std::size_t want = std::min(buffer.size(), wanted());
        if (want == 0) {
            return {0, in};
        }
        const ssize_t got = pread(src, buffer.data(), want, in);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {errno, in};
        }
        if (got == 0) {
            return {0, in};
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written =
                pwrite(dst, buffer.data() + done, static_cast<std::size_t>(got - done), out);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return {errno, in};
            }
            done += written;
            out += written;
        }
        in += got;
    }
}

// The file systems, by device, whose files could not be cloned. The refusal depends on the source's
// file system and the destination's (a clone never crosses one); the destination of a copy is
// nearly always the one share folder, so the source's alone tells.
struct CloneRefusals {
    std::mutex lock;
    std::vector<dev_t> devices;
};

CloneRefusals& cloneRefusals() {
    static CloneRefusals refusals;
    return refusals;
}

bool cloneRefused(dev_t device) {
    auto& refusals = cloneRefusals();
    std::lock_guard guard(refusals.lock);
    return std::find(refusals.devices.begin(), refusals.devices.end(), device) !=
           refusals.devices.end();
}

void noteCloneRefused(dev_t device) {
    auto& refusals = cloneRefusals();
    std::lock_guard guard(refusals.lock);
    if (std::find(refusals.devices.begin(), refusals.devices.end(), device) ==
        refusals.devices.end()) {
        refusals.devices.push_back(device);
    }
}

// Copies the whole content of the regular file `src` to the new, empty file `dst`: 0, or an errno
// value. Holes stay holes, so that a sparse file takes no more room in its copy than it does
// itself; a file whose size says nothing (0 in /proc) is copied to where its reads end.
int transferContent(int src, int dst, const struct stat& source) {
    // A clone shares the extents and takes no time, where the file system can (Btrfs, XFS). One
    // that refused once is not asked again for files of the same file system: a share of many
    // files would otherwise pay a failed call for each.
    if (!cloneRefused(source.st_dev)) {
        if (ioctl(dst, FICLONE, src) == 0) {
            return 0;
        }
        // Only a refusal of the file system's own: one file's (an immutable one, say) says
        // nothing of the next.
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV ||
            errno == ENOSYS) {
            noteCloneRefused(source.st_dev);
        }
    }
    struct stat status = source;
    if (status.st_size == 0) {
        return transferRange(src, dst, 0, std::nullopt).code;
    }
    off_t offset = 0;
    for (;;) {
        const off_t data = lseek(src, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            break;  // a hole up to the end, or the end itself
        }
        if (data < 0) {
            // The file system does not tell holes: the rest is copied as it reads.
            return transferRange(src, dst, offset, std::nullopt).code;
        }
        const off_t hole = lseek(src, data, SEEK_HOLE);
        if (hole < 0) {
            return errno;
        }
        const Transfer copied = transferRange(src, dst, data, hole);
        if (copied.code != 0) {
            return copied.code;
        }
        if (copied.reached < hole) {
            return 0;  // the file ended before its size said, as files of /sys do
        }
        offset = hole;
    }
    // A hole at the end has no data to copy: the size makes it.
    if (fstat(src, &status) != 0) {
        return errno;
    }
    return ftruncate(dst, std::max(status.st_size, offset)) == 0 ? 0 : errno;
}

// Flushes `fd` to stable storage: 0, or an errno value.
int synchronize(int fd) {
    int synced;
    do {
        synced = fsync(fd);
    } while (synced != 0 && errno == EINTR);
    return synced == 0 ? 0 : errno;
}

}  // namespace

// Descriptors of copies whose flush was started and not yet waited for, each with the path it was
// made at, and the failures of those already waited for that no synchronize call has reported.
struct NSFileManager::DeferredFlushes {
    // Past this many open descriptors, a copy waits for those there are: a share of many files
    // must never run out of descriptors. A quarter of what the process may open, so that the rest
    // of it keeps room, and never more than 256.
    const std::size_t mostOpen = [] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
            return std::size_t{256};
        }
        return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, 256);
    }();

    struct Entry {
        std::string path;
        int fd = -1;   // -1 once waited for
        int code = 0;  // the errno value of a failed flush
    };

    ~DeferredFlushes() {
        for (const auto& entry : entries) {
            if (entry.fd >= 0) {
                ::close(entry.fd);
            }
        }
    }

    // Waits for each entry's flush: what is left are the failures, their descriptors closed.
    static void wait(std::vector<Entry>& batch) {
        waitTogether(batch);
        std::erase_if(batch, [](const Entry& entry) { return entry.code == 0; });
    }

    // Waits for each entry's flush, several at once: a wait for an item whose commit the file
    // system has made already still costs a flush of the device's cache, and flushes that are
    // asked for together are made as one. Each entry's code tells how its flush went.
    static void waitTogether(std::vector<Entry>& batch) {
        constexpr std::size_t kWaiters = 8;
        std::atomic<std::size_t> next{0};
        const auto waitForSome = [&batch, &next] {
            for (std::size_t i = next++; i < batch.size(); i = next++) {
                Entry& entry = batch[i];
                if (entry.fd < 0) {
                    continue;
                }
                FileDescriptor fd(entry.fd);
                entry.fd = -1;
                entry.code = synchronize(fd.get());
                if (entry.code == 0) {
                    entry.code = fd.close();
                }
            }
        };
        std::vector<std::thread> waiters;
        // A few flushes are waited for here alone; a thread that cannot start leaves its share
        // to the others.
        for (std::size_t n = std::min(kWaiters, batch.size() / 16); waiters.size() < n;) {
            try {
                waiters.emplace_back(waitForSome);
            } catch (const std::system_error&) {
                break;
            }
        }
        waitForSome();
        for (auto& waiter : waiters) {
            waiter.join();
        }
    }

    // Takes over `fd`, whose flush was started, for a later wait.
    void add(std::string path, int fd) {
        std::vector<Entry> batch;
        {
            std::lock_guard guard(lock);
            entries.push_back({std::move(path), fd, 0});
            if (++open < mostOpen) {
                return;
            }
            batch = take([](const Entry& entry) { return entry.fd >= 0; });
        }
        wait(batch);
        std::lock_guard guard(lock);
        entries.insert(entries.end(), batch.begin(), batch.end());
    }

    // The entries at or below `path`, taken out; dropped ones have their descriptors closed.
    std::vector<Entry> takeBelow(const std::string& path) {
        std::lock_guard guard(lock);
        return take([&path](const Entry& entry) { return isAtOrBelow(entry.path, path); });
    }

    // Forgets the entries at or below `path`, whose items are gone.
    void discardBelow(const std::string& path) {
        for (const auto& entry : takeBelow(path)) {
            if (entry.fd >= 0) {
                ::close(entry.fd);
            }
        }
    }

    // Gives the entries below `from` their place below `to`, after a move.
    void move(const std::string& from, const std::string& to) {
        std::lock_guard guard(lock);
        for (auto& entry : entries) {
            if (isAtOrBelow(entry.path, from)) {
                entry.path = to + entry.path.substr(withoutSlash(from).size());
            }
        }
    }

    static std::string_view withoutSlash(std::string_view path) {
        while (path.size() > 1 && path.back() == '/') {
            path.remove_suffix(1);
        }
        return path;
    }

    static bool isAtOrBelow(std::string_view item, std::string_view folder) {
        folder = withoutSlash(folder);
        return item.starts_with(folder) &&
               (item.size() == folder.size() || item[folder.size()] == '/' || folder == "/");
    }

    template <class Predicate>
    std::vector<Entry> take(Predicate matches) {
        std::vector<Entry> taken;
        std::erase_if(entries, [&](Entry& entry) {
            if (!matches(entry)) {
                return false;
            }
            open -= entry.fd >= 0 ? 1 : 0;
            taken.push_back(std::move(entry));
            return true;
        });
        return taken;
    }

    std::mutex lock;
    std::vector<Entry> entries;
    std::size_t open = 0;
};

namespace {

// Starts the flush of `fd` to stable storage without waiting for it: 0, or an errno value. A file
// system that cannot start one only waits longer later.
int startFlush(int fd) {
    if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 || errno == EINVAL ||
        errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) {
        return 0;
    }
    return errno;
}

// The mode that a copy gets: the source's, but never set-user-ID or set-group-ID, which would let
// whoever runs the copy act as its new owner, and always readable (a folder also searchable) by
// that owner: another user's file of mode 0044 is readable by whoever shares it, and a copy that
// its own owner cannot read would be lost to the application that reads the mailbox.
mode_t copiedMode(mode_t mode) {
    const mode_t owner = S_ISDIR(mode) ? S_IRUSR | S_IXUSR : S_IRUSR;
    return (mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) | owner;
}

constexpr const char* kNotCopyable = "only files, folders and symbolic links can be copied";

// Copies one item, never over an existing one, and on failure leaves nothing where the copy was
// to go. Both sides are named relative to an open folder, so that a deep tree needs no long
// paths; the paths serve the error. Every source is opened once, without blocking, and its kind is
// taken from the opened descriptor, so that an item that changes under the copy is never followed
// or waited for.
class Copier {
  public:
    // `deferred` takes the descriptors of a copy whose flush is deferred.
    explicit Copier(unsigned long options, NSFileManager::DeferredFlushes* deferred = nullptr)
        : options_(options),
          deferring_(deferred != nullptr && (options & NSFileCopySynchronizing) != 0 &&
                     (options & NSFileCopyDeferringSynchronization) != 0),
          deferred_(deferred) {}

    // Copies the item at the top: a symbolic link there is followed when the options say so.
    bool copyTop(int srcDir, const char* srcName, const std::string& srcPath, int dstDir,
                 const char* dstName, const std::string& dstPath, Failure& failure) {
        return copy(srcDir, srcName, srcPath, dstDir, dstName, dstPath,
                    (options_ & NSFileCopyFollowingSymbolicLink) != 0, failure);
    }

  private:
    bool copy(int srcDir, const char* srcName, const std::string& srcPath, int dstDir,
              const char* dstName, const std::string& dstPath, bool following, Failure& failure) {
        struct stat status;
        if (fstatat(srcDir, srcName, &status, following ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(failure, errno, srcPath);
        }
        if (S_ISLNK(status.st_mode)) {
            return copyLink(srcDir, srcName, srcPath, status, dstDir, dstName, dstPath, failure);
        }
        // A fifo, a socket or a device is never opened: opening some of them has effects.
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            return fail(failure, EOPNOTSUPP, srcPath, kNotCopyable);
        }
        // Not blocking, so that a fifo that took the item's place cannot stop the open.
        FileDescriptor src(openat(
            srcDir, srcName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (following ? 0 : O_NOFOLLOW)));
        if (!src) {
            const int code = errno;
            // A link that took the item's place since it was looked at.
            if (code == ELOOP && !following) {
                return fail(failure, EAGAIN, srcPath, "it changed while it was being copied");
            }
            return fail(failure, code, srcPath);
        }
        if (fstat(src.get(), &status) != 0) {
            return fail(failure, errno, srcPath);
        }
        if (S_ISREG(status.st_mode)) {
            return copyFile(src, status, dstDir, dstName, dstPath, failure);
        }
        if (!S_ISDIR(status.st_mode)) {
            return fail(failure, EOPNOTSUPP, srcPath, kNotCopyable);
        }
        if (top_ && top_->first == status.st_dev && top_->second == status.st_ino) {
            return fail(failure, EINVAL, srcPath, "a folder cannot be copied into itself");
        }
        return copyFolder(src, srcPath, dstDir, dstName, dstPath, failure);
    }

    bool copyFile(const FileDescriptor& src, const struct stat& status, int dstDir,
                  const char* dstName, const std::string& dstPath, Failure& failure) const {
        // Owner-only until the content is in, then the source's mode.
        FileDescriptor dst(
            openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!dst) {
            return fail(failure, errno, dstPath);
        }
        const timespec times[2] = {status.st_atim, status.st_mtim};
        int code = transferContent(src.get(), dst.get(), status);
        if (code == 0 && futimens(dst.get(), times) != 0) {
            code = errno;
        }
        if (code == 0 && fchmod(dst.get(), copiedMode(status.st_mode)) != 0) {
            code = errno;
        }
        if (code == 0 && deferring_) {
            code = startFlush(dst.get());
            if (code == 0) {
                deferred_->add(dstPath, dst.release());
                return true;
            }
        }
        if (code == 0 && (options_ & NSFileCopySynchronizing) != 0) {
            code = synchronize(dst.get());
        }
        if (code == 0) {
            code = dst.close();
        }
        if (code != 0) {
            dst.close();
            unlinkat(dstDir, dstName, 0);
            return fail(failure, code, dstPath);
        }
        return true;
    }

    static bool copyLink(int srcDir, const char* srcName, const std::string& srcPath,
                         const struct stat& status, int dstDir, const char* dstName,
                         const std::string& dstPath, Failure& failure) {
        // st_size is the target's length on most file systems, 0 on some: grow until it fits.
        std::string target(std::max<std::size_t>(static_cast<std::size_t>(status.st_size), 63) + 1,
                           '\0');
        for (;;) {
            const ssize_t length = readlinkat(srcDir, srcName, target.data(), target.size());
            if (length < 0) {
                return fail(failure, errno, srcPath);
            }
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (symlinkat(target.c_str(), dstDir, dstName) != 0) {
            return fail(failure, errno, dstPath);
        }
        const timespec times[2] = {status.st_atim, status.st_mtim};
        if (utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            unlinkat(dstDir, dstName, 0);
            return fail(failure, code, dstPath);
        }
        return true;
    }

    bool copyFolder(FileDescriptor& src, const std::string& srcPath, int dstDir,
                    const char* dstName, const std::string& dstPath, Failure& failure) {
        // Owner-only while the entries go in, so that a read-only source folder can be filled.
        if (mkdirat(dstDir, dstName, S_IRWXU) != 0) {
            return fail(failure, errno, dstPath);
        }
        if (!fillFolder(src, srcPath, dstDir, dstName, dstPath, failure)) {
            Failure ignored;
            removeTree(dstDir, dstName, dstPath, true, ignored);
            return false;
        }
        return true;
    }

    bool fillFolder(FileDescriptor& src, const std::string& srcPath, int dstDir,
                    const char* dstName, const std::string& dstPath, Failure& failure) {
        struct stat status;
        if (fstat(src.get(), &status) != 0) {
            return fail(failure, errno, srcPath);
        }
        FileDescriptor dst(
            openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dst) {
            return fail(failure, errno, dstPath);
        }
        if (!top_) {
            struct stat created;
            if (fstat(dst.get(), &created) != 0) {
                return fail(failure, errno, dstPath);
            }
            top_ = {created.st_dev, created.st_ino};
        }
        const DirectoryStream entries = entriesOf(src);
        if (!entries) {
            return fail(failure, errno, srcPath);
        }
        errno = 0;
        while (const dirent* entry = readdir(entries.get())) {
            // Links inside a folder stay links, whatever the options: following them could copy
            // the whole file system, or loop.
            if (!isDotOrDotDot(entry->d_name) &&
                !copy(dirfd(entries.get()), entry->d_name, joinPath(srcPath, entry->d_name),
                      dst.get(), entry->d_name, joinPath(dstPath, entry->d_name), false, failure)) {
                return false;
            }
            errno = 0;
        }
        if (errno != 0) {
            return fail(failure, errno, srcPath);
        }
        // The times go last but for the mode: each new entry has changed the folder's. The mode
        // goes last of all, so that a read-only folder was writable while it was filled.
        const timespec times[2] = {status.st_atim, status.st_mtim};
        if (futimens(dst.get(), times) != 0 || fchmod(dst.get(), copiedMode(status.st_mode)) != 0) {
            return fail(failure, errno, dstPath);
        }
        if (deferring_) {
            deferred_->add(dstPath, dst.release());
        } else if ((options_ & NSFileCopySynchronizing) != 0) {
            if (const int code = synchronize(dst.get()); code != 0) {
                return fail(failure, code, dstPath);
            }
        }
        return true;
    }

    unsigned long options_;
    bool deferring_;
    NSFileManager::DeferredFlushes* deferred_;
    // The folder that the copy created at the top, so that a copy into the source itself stops
    // instead of following itself down.
    std::optional<std::pair<dev_t, ino_t>> top_;
};

// Renames `from` to `to` unless `to` exists: 0, or an errno value.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // Some file systems refuse the flag (EINVAL, which rename itself also gives for a folder
    // moved into itself: the plain rename below says so again). Another process may create `to`
    // between the check and the rename; no better answer is left there.
    struct stat status;
    if (lstat(to.c_str(), &status) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// What a write answers when its content gave up without a failed write; no errno value is
// negative.
constexpr int kContentGaveUp = -1;

// Writes what `content` makes to `fd`: 0, an errno value, or kContentGaveUp, with `error` filled
// by the content.
int writeContent(int fd, const NSFileContent& content, NSError* error) {
    int code = 0;
    const bool made = content(
        [fd, &code](std::string_view piece) {
            code = foundation::writeAll(fd, piece);
            return code == 0;
        },
        error);
    return code != 0 ? code : made ? 0 : kContentGaveUp;
}

// Creates a new file beside `path` for an atomic write, named after it, the process and a
// counter, so that neither two threads nor two processes pick the same one.
FileDescriptor createTemporaryBeside(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned long> counter{0};
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // Cut, so that the decorations still fit in a file name of 255 bytes.
    const std::string name =
        (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + "." + std::to_string(getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)) + ".tmp";
        FileDescriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return FileDescriptor();
}

int writeFile(const NSFileContent& content, const std::string& path, int flags, NSError* error) {
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666));
    if (!fd) {
        return errno;
    }
    int code = writeContent(fd.get(), content, error);
    const int closed = fd.close();
    if (code == 0) {
        code = closed;
    }
    // A file that this call created goes again; one that was there stays, truncated.
    if (code != 0 && (flags & O_EXCL) != 0) {
        unlink(path.c_str());
    }
    return code;
}

int writeFileAtomically(const NSFileContent& content, const std::string& path,
                        bool withoutOverwriting, NSError* error) {
    std::string temporary;
    FileDescriptor fd = createTemporaryBeside(path, temporary);
    if (!fd) {
        return errno;
    }
    int code = writeContent(fd.get(), content, error);
    const int closed = fd.close();
    if (code == 0) {
        code = closed;
    }
    if (code == 0) {
        code = withoutOverwriting ? renameWithoutReplacing(temporary, path)
                                  : (std::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno);
    }
    if (code != 0) {
        unlink(temporary.c_str());
    }
    return code;
}

}  // namespace

namespace {

// The mode that `attributes` asks the folders to have, 0777 less the umask when they ask none;
// false for an attribute that cannot be set.
bool folderMode(const PropertyListDictionary* attributes, std::optional<mode_t>& mode) {
    if (attributes == nullptr) {
        return true;
    }
    for (const auto& [key, value] : *attributes) {
        const auto* number = std::get_if<std::int64_t>(&value.value());
        if (key != NSFilePosixPermissions || number == nullptr || *number < 0 || *number > 07777) {
            return false;
        }
        mode = static_cast<mode_t>(*number);
    }
    return true;
}

// Makes one folder with `mode` exactly, whatever the umask, or 0777 less the umask without one.
// The folder is never wider than asked, not even for a moment.
bool makeFolder(const std::string& path, std::optional<mode_t> mode) {
    if (mkdir(path.c_str(), mode ? *mode & 0777 : 0777) != 0) {
        return false;
    }
    if (mode && chmod(path.c_str(), *mode) != 0) {
        const int code = errno;
        rmdir(path.c_str());
        errno = code;
        return false;
    }
    return true;
}

}  // namespace

bool NSFileManager::createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                                         const PropertyListDictionary* attributes, NSError* error) {
    const std::string sentence = "The folder “" + nameOf(url) + "” couldn't be created";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    if (path.empty()) {
        return report(error, sentence, {ENOENT, {}, {}}, {});
    }
    std::optional<mode_t> mode;
    if (!folderMode(attributes, mode)) {
        return report(error, sentence, {EINVAL, {}, "no such attributes can be set on it"}, {});
    }
    if (!withIntermediateDirectories) {
        return makeFolder(path, mode) || report(error, sentence, {errno, {}, {}}, {});
    }
    // Most folders are made where their parent is: one call then, not one per folder of the path.
    // Anything else takes the walk below, which also names what stood in the way.
    if (makeFolder(path, mode)) {
        return true;
    }
    if (errno == EEXIST) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return true;
        }
    }
    // Each folder on the way down is made unless it is there, with the attributes; one there as a
    // link to a folder serves too, as in `mkdir -p`, and keeps its mode.
    std::size_t end = 0;
    while (end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string prefix = path.substr(0, end);
        if (prefix.empty() || prefix.back() == '/' || makeFolder(prefix, mode)) {
            continue;
        }
        if (errno != EEXIST) {
            return report(error, sentence, {errno, prefix, {}}, {path});
        }
        struct stat status;
        const int code = stat(prefix.c_str(), &status) == 0 ? 0 : errno;
        if (code == 0 && S_ISDIR(status.st_mode)) {
            continue;
        }
        if (end == path.size()) {
            return report(error, sentence, {EEXIST, {}, "an item that is not a folder is there"},
                          {});
        }
        // A link on the way that leads nowhere, or a file there.
        return report(error, sentence, {code != 0 ? code : ENOTDIR, prefix, {}}, {});
    }
    return true;
}

bool NSFileManager::copyItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) {
    return copyItemAtURLWithOptions(srcURL, dstURL, 0, error);
}

bool NSFileManager::copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL,
                                             unsigned long options, NSError* error) {
    const std::string sentence =
        "“" + nameOf(srcURL) + "” couldn't be copied to “" + nameOf(dstURL) + "”";
    if (!srcURL.isFileURL() || !dstURL.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string src = srcURL.path();
    const std::string dst = dstURL.path();
    Failure failure;
    return Copier(options, deferred_.get())
               .copyTop(AT_FDCWD, src.c_str(), src, AT_FDCWD, dst.c_str(), dst, failure) ||
           report(error, sentence, failure, {src, dst});
}

bool NSFileManager::moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) {
    const std::string sentence =
        "“" + nameOf(srcURL) + "” couldn't be moved to “" + nameOf(dstURL) + "”";
    if (!srcURL.isFileURL() || !dstURL.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string src = srcURL.path();
    const std::string dst = dstURL.path();
    const int code = renameWithoutReplacing(src, dst);
    if (code == 0) {
        deferred_->move(src, dst);
        return true;
    }
    if (code != EXDEV) {
        return report(error, sentence, {code, {}, {}}, {});
    }
    // Across file systems: a copy, then the source goes. Should the removal fail, the complete
    // copy stays, since part of the source may already be gone.
    Failure failure;
    if (!Copier(0).copyTop(AT_FDCWD, src.c_str(), src, AT_FDCWD, dst.c_str(), dst, failure) ||
        !removeTree(AT_FDCWD, src.c_str(), src, false, failure)) {
        return report(error, sentence, failure, {src, dst});
    }
    deferred_->discardBelow(src);
    return true;
}

bool NSFileManager::removeItemAtURL(const URL& url, NSError* error) {
    const std::string sentence = "“" + nameOf(url) + "” couldn't be removed";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    Failure failure;
    const bool removed = removeTree(AT_FDCWD, path.c_str(), path, false, failure);
    // Copies that went with the folder are never waited for, also when some of it stays.
    deferred_->discardBelow(path);
    return removed || report(error, sentence, failure, {path});
}

bool NSFileManager::synchronizeItemAtURL(const URL& url, NSError* error) {
    const std::string sentence = "“" + nameOf(url) + "” couldn't be flushed to storage";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, kReadUnsupportedScheme);
    }
    // The copies below it first: their flushes were started as they were made, so one wait
    // here mostly finds them done.
    std::vector<DeferredFlushes::Entry> failed = deferred_->takeBelow(url.path());
    DeferredFlushes::wait(failed);
    if (!failed.empty()) {
        return report(error, sentence, {failed.front().code, failed.front().path, {}},
                      {url.path()});
    }
    // Read-only is enough for fsync, and it opens folders too; not blocking, so that a fifo in
    // the item's place is refused rather than waited for.
    FileDescriptor fd(open(url.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return report(error, sentence, {errno, {}, {}}, {});
    }
    int synced;
    do {
        synced = fsync(fd.get());
    } while (synced != 0 && errno == EINTR);
    const int code = synced != 0 ? errno : fd.close();
    return code == 0 || report(error, sentence, {code, {}, {}}, {});
}

std::vector<bool> NSFileManager::synchronizeItemsAtURLs(const std::vector<URL>& urls) {
    std::vector<bool> flushed(urls.size(), true);
    // A few items at a time, so that the folders opened here stay as few as the copies kept
    // open, whatever their number.
    const std::size_t atOnce = std::min<std::size_t>(64, deferred_->mostOpen);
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

namespace {

bool writeContents(const URL& url, unsigned long options, const NSFileContent& content,
                   NSError* error) {
    const std::string sentence = "The data couldn't be written to “" + nameOf(url) + "”";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    const bool withoutOverwriting = (options & NSDataWritingWithoutOverwriting) != 0;
    const int code = (options & NSDataWritingAtomic) != 0
                         ? writeFileAtomically(content, path, withoutOverwriting, error)
                         : writeFile(content, path, withoutOverwriting ? O_EXCL : O_TRUNC, error);
    // Content that gave up has said why.
    return code == 0 || (code != kContentGaveUp && report(error, sentence, {code, {}, {}}, {}));
}

}  // namespace

bool NSFileManager::writeData(const Data& data, const URL& url, unsigned long options,
                              NSError* error) {
    return writeContents(
        url, options,
        [&data](const NSFileOutput& output, NSError*) {
            return output({reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size()});
        },
        error);
}

bool NSFileManager::writeContentsToURL(const URL& url, unsigned long options,
                                       const NSFileContent& content, NSError* error) {
    return writeContents(url, options, content, error);
}

std::optional<URLResourceValues> NSFileManager::resourceValuesForURL(const URL& url,
                                                                     NSError* error) const {
    const std::string sentence = "The resource values of “" + nameOf(url) + "” couldn't be read";
    if (!url.isFileURL()) {
        reportNotFileURL(error, sentence, kReadUnsupportedScheme);
        return std::nullopt;
    }
    struct stat status;
    if (lstat(url.path().c_str(), &status) != 0) {
        report(error, sentence, {errno, {}, {}}, {});
        return std::nullopt;
    }
    return URLResourceValues{.isDirectory = S_ISDIR(status.st_mode)};
}

URL NSFileManager::URLByResolvingSymlinksInURL(const URL& url) const {
    if (!url.isFileURL()) {
        return url;
    }
    struct FreeMemory {
        void operator()(char* p) const { std::free(p); }
    };
    const std::unique_ptr<char, FreeMemory> resolved(realpath(url.path().c_str(), nullptr));
    return resolved ? URL::fileURLWithPath(resolved.get()) : url;
}

bool NSFileManager::startAccessingSecurityScopedResource(const URL& url) {
    return url.isFileURL();
}

void NSFileManager::stopAccessingSecurityScopedResource(const URL&) {}

std::optional<URLResourceValues> URL::resourceValuesForKeys(
    const std::vector<std::string_view>& keys, NSError* error) const {
    auto values = NSFileManager::defaultManager()->resourceValuesForURL(*this, error);
    if (values && std::find(keys.begin(), keys.end(), NSURLIsDirectoryKey) == keys.end()) {
        values->isDirectory.reset();
    }
    return values;
}

URL URL::resolvingSymlinksInPath() const {
    return NSFileManager::defaultManager()->URLByResolvingSymlinksInURL(*this);
}

bool URL::startAccessingSecurityScopedResource() const {
    return NSFileManager::defaultManager()->startAccessingSecurityScopedResource(*this);
}

void URL::stopAccessingSecurityScopedResource() const {
    NSFileManager::defaultManager()->stopAccessingSecurityScopedResource(*this);
}

bool Data::writeToURL(const URL& url, unsigned long options, NSError* error) const {
    return NSFileManager::defaultManager()->writeData(*this, url, options, error);
}
