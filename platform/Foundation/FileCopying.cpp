// Copying and moving items: the file manager's copies of files, links and folders, which
// FileTransfer.cpp fills.
#include "Foundation/FileTransfer.h"
#include "Foundation/FileTree.h"
#include "Foundation/NSFileManager+Synchronization.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

using foundation::DirectoryStream;
using foundation::entriesOf;
using foundation::fail;
using foundation::Failure;
using foundation::FileDescriptor;
using foundation::isDotOrDotDot;
using foundation::joinPath;
using foundation::nameOf;
using foundation::removeTree;
using foundation::renameWithoutReplacing;
using foundation::report;
using foundation::reportNotFileURL;
using foundation::synchronize;
using foundation::transferContent;

namespace {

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
            code = deferred_->startAndKeep(dstPath, dst.get());
            if (code == 0) {
                dst.release();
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

}  // namespace

bool NSFileManager::copyItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) {
    return copyItemAtURLWithOptions(srcURL, dstURL, 0, error);
}

bool NSFileManager::copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL,
                                             unsigned long options, NSError* error) {
    const std::string sentence =
        "“" + nameOf(srcURL) + "” couldn't be copied to “" + nameOf(dstURL) + "”";
    if (!srcURL.isFileURL() || !dstURL.isFileURL()) {
        return reportNotFileURL(error, sentence, foundation::kWriteUnsupportedScheme);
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
        return reportNotFileURL(error, sentence, foundation::kWriteUnsupportedScheme);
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
