#include "Foundation/FileDescriptor.h"
#include "Foundation/NSError.h"
#include "Foundation/String.h"
#include "Foundation/URL.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

using foundation::FileDescriptor;

namespace {

// The Cocoa error codes of a read that fails for a reason of its own rather than the system's.
constexpr long kFileReadUnsupportedScheme = 262;
constexpr long kFileReadInapplicableStringEncoding = 261;

std::optional<std::string> failed(NSError* error, NSError reason) {
    if (error) {
        *error = std::move(reason);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> stringWithData(const Data& data) {
    if (!isValidUTF8(data.view())) {
        return std::nullopt;
    }
    return std::string(data.view());
}

std::optional<std::string> stringWithContentsOfURL(const URL& url, NSError* error) {
    if (!url.isFileURL()) {
        return failed(error, {"NSCocoaErrorDomain", kFileReadUnsupportedScheme,
                              "The URL " + url.absoluteString() + " is not a file URL."});
    }
    const std::string path = url.path();
    // Not blocking on open, so that a named pipe without a writer is refused below instead of
    // stopping the caller.
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return failed(error, NSError::posix(errno, "Cannot open " + path));
    }
    struct stat status = {};
    if (fstat(fd.get(), &status) != 0) {
        return failed(error, NSError::posix(errno, "Cannot read " + path));
    }
    // Only a regular file has a whole content to read: a device or a pipe may never end.
    if (!S_ISREG(status.st_mode)) {
        return failed(error, NSError::posix(EINVAL, "Cannot read " + path + " as a file"));
    }
    // A file larger than the machine's memory cannot be held, whatever the allocator would
    // promise at first; any other that does not fit is found out as it is read.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0 &&
        static_cast<unsigned long long>(status.st_size) /
                static_cast<unsigned long long>(pageSize) >=
            static_cast<unsigned long long>(pages)) {
        return failed(error, NSError::posix(ENOMEM, "Cannot hold " + path + " in memory"));
    }
    std::string text;
    try {
        // The size is only a hint: files of /proc report 0, and a file may grow while it is read.
        text.reserve(static_cast<std::size_t>(status.st_size));
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return failed(error, NSError::posix(errno, "Cannot read " + path));
            }
            if (n == 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        text = std::string();
        return failed(error, NSError::posix(ENOMEM, "Cannot hold " + path + " in memory"));
    }
    if (!isValidUTF8(text)) {
        return failed(error, {"NSCocoaErrorDomain", kFileReadInapplicableStringEncoding,
                              "The file " + path + " is not valid UTF-8 text."});
    }
    return text;
}
