#include "Foundation/NSFileManager.h"

#include "Foundation/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// Copies the whole content of `src` to `dst` from their current offsets inside the kernel: 0, or
// an errno value.
int transferContent(int src, int dst) {
    // A clone shares the extents and takes no time, where the file system can (Btrfs, XFS).
    if (ioctl(dst, FICLONE, src) == 0) {
        return 0;
    }
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    for (;;) {
        const ssize_t copied = copy_file_range(src, nullptr, dst, nullptr, kChunk, 0);
        if (copied > 0) {
            continue;
        }
        if (copied == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        // The kernel copies only within one file system (or between some of the same type), and
        // some file systems refuse it; sendfile goes on from the offsets where it stopped.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            break;
        }
        return errno;
    }
    for (;;) {
        const ssize_t sent = sendfile(dst, src, nullptr, kChunk);
        if (sent > 0) {
            continue;
        }
        if (sent == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Copies one item, never over an existing one, and on failure leaves nothing where the copy was
// to go. Both sides are named relative to an open folder, so that a deep tree needs no long
// paths; the paths serve the error.
class Copier {
  public:
    bool copy(int srcDir, const char* srcName, const std::string& srcPath, int dstDir,
              const char* dstName, const std::string& dstPath, Failure& failure) {
        struct stat status;
        if (fstatat(srcDir, srcName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(failure, errno, srcPath);
        }
        switch (status.st_mode & S_IFMT) {
            case S_IFREG:
                return copyFile(srcDir, srcName, srcPath, dstDir, dstName, dstPath, failure);
            case S_IFLNK:
                return copyLink(srcDir, srcName, srcPath, status, dstDir, dstName, dstPath,
                                failure);
            case S_IFDIR:
                if (top_ && top_->first == status.st_dev && top_->second == status.st_ino) {
                    return fail(failure, EINVAL, srcPath, "a folder cannot be copied into itself");
                }
                return copyFolder(srcDir, srcName, srcPath, dstDir, dstName, dstPath, failure);
            default:
                return fail(failure, EOPNOTSUPP, srcPath,
                            "only files, folders and symbolic links can be copied");
        }
    }

  private:
    static bool copyFile(int srcDir, const char* srcName, const std::string& srcPath, int dstDir,
                         const char* dstName, const std::string& dstPath, Failure& failure) {
        // O_NONBLOCK keeps a fifo that took the file's place from blocking the open.
        FileDescriptor src(openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!src) {
            return fail(failure, errno, srcPath);
        }
        struct stat status;
        if (fstat(src.get(), &status) != 0) {
            return fail(failure, errno, srcPath);
        }
        if (!S_ISREG(status.st_mode)) {
            return fail(failure, EOPNOTSUPP, srcPath,
                        "only files, folders and symbolic links can be copied");
        }
        // Owner-only until the content is in, then the source's mode.
        FileDescriptor dst(
            openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!dst) {
            return fail(failure, errno, dstPath);
        }
        const timespec times[2] = {status.st_atim, status.st_mtim};
        int code = transferContent(src.get(), dst.get());
        if (code == 0 && futimens(dst.get(), times) != 0) {
            code = errno;
        }
        if (code == 0 && fchmod(dst.get(), status.st_mode & 07777) != 0) {
            code = errno;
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

    bool copyFolder(int srcDir, const char* srcName, const std::string& srcPath, int dstDir,
                    const char* dstName, const std::string& dstPath, Failure& failure) {
        FileDescriptor src(
            openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!src) {
            return fail(failure, errno, srcPath);
        }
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
            if (!isDotOrDotDot(entry->d_name) &&
                !copy(dirfd(entries.get()), entry->d_name, joinPath(srcPath, entry->d_name),
                      dst.get(), entry->d_name, joinPath(dstPath, entry->d_name), failure)) {
                return false;
            }
            errno = 0;
        }
        if (errno != 0) {
            return fail(failure, errno, srcPath);
        }
        // The times go last but for the mode: each new entry has changed the folder's.
        const timespec times[2] = {status.st_atim, status.st_mtim};
        if (futimens(dst.get(), times) != 0 || fchmod(dst.get(), status.st_mode & 07777) != 0) {
            return fail(failure, errno, dstPath);
        }
        return true;
    }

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

// Writes all of `data` to `fd`: 0, or an errno value.
int writeAll(int fd, const Data& data) {
    const std::uint8_t* next = data.bytes.data();
    std::size_t left = data.bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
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

int writeFile(const Data& data, const std::string& path, int flags) {
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666));
    if (!fd) {
        return errno;
    }
    int code = writeAll(fd.get(), data);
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

int writeFileAtomically(const Data& data, const std::string& path, bool withoutOverwriting) {
    std::string temporary;
    FileDescriptor fd = createTemporaryBeside(path, temporary);
    if (!fd) {
        return errno;
    }
    int code = writeAll(fd.get(), data);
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
    if (attributes) {
        return report(error, sentence, {EINVAL, {}, "no attributes can be set on it"}, {});
    }
    if (!withIntermediateDirectories) {
        return mkdir(path.c_str(), 0777) == 0 || report(error, sentence, {errno, {}, {}}, {});
    }
    // Each folder on the way down is made unless it is there; one there as a link to a folder
    // serves too, as in `mkdir -p`.
    std::size_t end = 0;
    while (end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string prefix = path.substr(0, end);
        if (prefix.empty() || prefix.back() == '/' || mkdir(prefix.c_str(), 0777) == 0) {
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
    const std::string sentence =
        "“" + nameOf(srcURL) + "” couldn't be copied to “" + nameOf(dstURL) + "”";
    if (!srcURL.isFileURL() || !dstURL.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string src = srcURL.path();
    const std::string dst = dstURL.path();
    Failure failure;
    return Copier().copy(AT_FDCWD, src.c_str(), src, AT_FDCWD, dst.c_str(), dst, failure) ||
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
        return true;
    }
    if (code != EXDEV) {
        return report(error, sentence, {code, {}, {}}, {});
    }
    // Across file systems: a copy, then the source goes. Should the removal fail, the complete
    // copy stays, since part of the source may already be gone.
    Failure failure;
    if (!Copier().copy(AT_FDCWD, src.c_str(), src, AT_FDCWD, dst.c_str(), dst, failure) ||
        !removeTree(AT_FDCWD, src.c_str(), src, false, failure)) {
        return report(error, sentence, failure, {src, dst});
    }
    return true;
}

bool NSFileManager::removeItemAtURL(const URL& url, NSError* error) {
    const std::string sentence = "“" + nameOf(url) + "” couldn't be removed";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    Failure failure;
    return removeTree(AT_FDCWD, path.c_str(), path, false, failure) ||
           report(error, sentence, failure, {path});
}

bool NSFileManager::synchronizeItemAtURL(const URL& url, NSError* error) {
    const std::string sentence = "“" + nameOf(url) + "” couldn't be flushed to storage";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, kReadUnsupportedScheme);
    }
    // Read-only is enough for fsync, and it opens folders too.
    FileDescriptor fd(open(url.path().c_str(), O_RDONLY | O_CLOEXEC));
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

bool NSFileManager::writeData(const Data& data, const URL& url, unsigned long options,
                              NSError* error) {
    const std::string sentence = "The data couldn't be written to “" + nameOf(url) + "”";
    if (!url.isFileURL()) {
        return reportNotFileURL(error, sentence, kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    const bool withoutOverwriting = (options & NSDataWritingWithoutOverwriting) != 0;
    const int code = (options & NSDataWritingAtomic) != 0
                         ? writeFileAtomically(data, path, withoutOverwriting)
                         : writeFile(data, path, withoutOverwriting ? O_EXCL : O_TRUNC);
    return code == 0 || report(error, sentence, {code, {}, {}}, {});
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

bool URL::startAccessingSecurityScopedResource() const {
    return NSFileManager::defaultManager()->startAccessingSecurityScopedResource(*this);
}

void URL::stopAccessingSecurityScopedResource() const {
    NSFileManager::defaultManager()->stopAccessingSecurityScopedResource(*this);
}

bool Data::writeToURL(const URL& url, unsigned long options, NSError* error) const {
    return NSFileManager::defaultManager()->writeData(*this, url, options, error);
}
