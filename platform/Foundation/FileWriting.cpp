// Writing files: `Data::writeToURL` and content made as it is written, in place or atomically.
#include "Foundation/FileErrors.h"
#include "Foundation/FileTree.h"
#include "Foundation/NSFileManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

using foundation::FileDescriptor;
using foundation::renameWithoutReplacing;

namespace {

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

// Writes what `content` makes to `fd` and closes it, which can be the first report of a failed
// write: as writeContent answers.
int writeAndClose(FileDescriptor& fd, const NSFileContent& content, NSError* error) {
    const int code = writeContent(fd.get(), content, error);
    const int closed = fd.close();
    return code != 0 ? code : closed;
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
    const int code = writeAndClose(fd, content, error);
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
    int code = writeAndClose(fd, content, error);
    if (code == 0) {
        code = withoutOverwriting ? renameWithoutReplacing(temporary, path)
                                  : (std::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno);
    }
    if (code != 0) {
        unlink(temporary.c_str());
    }
    return code;
}

bool writeContents(const URL& url, unsigned long options, const NSFileContent& content,
                   NSError* error) {
    const std::string sentence =
        "The data couldn't be written to “" + foundation::nameOf(url) + "”";
    if (!url.isFileURL()) {
        return foundation::reportNotFileURL(error, sentence, foundation::kWriteUnsupportedScheme);
    }
    const std::string path = url.path();
    const bool withoutOverwriting = (options & NSDataWritingWithoutOverwriting) != 0;
    const int code = (options & NSDataWritingAtomic) != 0
                         ? writeFileAtomically(content, path, withoutOverwriting, error)
                         : writeFile(content, path, withoutOverwriting ? O_EXCL : O_TRUNC, error);
    // Content that gave up has said why.
    return code == 0 ||
           (code != kContentGaveUp && foundation::report(error, sentence, {code, {}, {}}, {}));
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

bool Data::writeToURL(const URL& url, unsigned long options, NSError* error) const {
    return NSFileManager::defaultManager()->writeData(*this, url, options, error);
}
