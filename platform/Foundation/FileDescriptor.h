#pragma once
// A small owner of POSIX file descriptors and the calls made on one, for Foundation's own file
// services.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <utility>

namespace foundation {

// Owns one open file descriptor.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

    // Closes now: 0, or the errno value of a failed close, which can be the first report of a
    // failed write. EINTR counts as closed: Linux has released the descriptor by then, and a
    // second close could hit another thread's new one.
    int close() {
        const int fd = release();
        return (fd < 0 || ::close(fd) == 0 || errno == EINTR) ? 0 : errno;
    }

  private:
    int fd_;
};

// Writes all of `bytes` to `fd`, again after a short write or an interruption: 0, or the errno
// value of the write that failed (EIO for one that wrote nothing).
inline int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Flushes `fd` to stable storage, again after an interruption: 0, or the errno value of the
// failed flush.
inline int synchronize(int fd) {
    int synced;
    do {
        synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    return synced == 0 ? 0 : errno;
}

}  // namespace foundation
