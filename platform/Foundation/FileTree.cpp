#include "Foundation/FileTree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace foundation {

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

namespace {

// Opens the folder `name` in `dir` to read its entries; with `makeWritable`, one that denies its
// owner anything is opened up first (before the open, which reading needs) or right after it.
FileDescriptor openFolderToEmpty(int dir, const char* name, mode_t mode, bool makeWritable) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor folder(openat(dir, name, kFlags));
    if (!folder && errno == EACCES && makeWritable && fchmodat(dir, name, S_IRWXU, 0) == 0) {
        return FileDescriptor(openat(dir, name, kFlags));
    }
    if (folder && makeWritable && (mode & S_IRWXU) != S_IRWXU) {
        fchmod(folder.get(), S_IRWXU);
    }
    return folder;
}

}  // namespace

bool removeTree(int dir, const char* name, const std::string& path, bool makeWritable,
                Failure& failure) {
    struct stat status;
    if (fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(failure, errno, path);
    }
    if (!S_ISDIR(status.st_mode)) {
        return unlinkat(dir, name, 0) == 0 || fail(failure, errno, path);
    }
    FileDescriptor folder = openFolderToEmpty(dir, name, status.st_mode, makeWritable);
    if (!folder) {
        return fail(failure, errno, path);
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

bool removeTree(const std::string& path) {
    Failure ignored;
    if (removeTree(AT_FDCWD, path.c_str(), path, true, ignored)) {
        return true;
    }
    struct stat status;
    return lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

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

}  // namespace foundation
