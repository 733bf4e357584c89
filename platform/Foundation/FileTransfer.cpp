#include "Foundation/FileTransfer.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace foundation {
namespace {

// Whether the kernel refused to copy between these two files at all, rather than failed: it copies
// only within one file system (or between some of the same type), and some file systems have no
// such copy. The next, slower way is then taken from where this one stopped.
bool refusedInKernel(int code) {
    return code == EXDEV || code == ENOSYS || code == EOPNOTSUPP || code == EINVAL || code == EPERM;
}

// One transfer of a range, as each way of copying advances it: the offsets reached in the source
// and the destination, where the range ends (nowhere: the source's end), and how it stopped.
struct Range {
    constexpr static off_t kChunk = off_t{1} << 30;

    off_t in;
    off_t out;
    std::optional<off_t> end;

    bool done() const { return end && in >= *end; }
    // How much one call may ask for.
    std::size_t wanted() const {
        return static_cast<std::size_t>(end ? std::min(kChunk, *end - in) : kChunk);
    }
};

// How a way of copying stopped: finished the range (or met the source's end), failed with an
// errno value, or refused, so that the next way goes on from where it stopped.
enum class Stop { finished, failed, refused };

// copy_file_range until the range is done or the kernel refuses. One that copies nothing is taken
// as a refusal, not as the end: files of /proc and /sys report no size and some file systems copy
// none of them, so the end is only where a read finds it.
Stop copyInKernel(int src, int dst, Range& range, int& code) {
    while (!range.done()) {
        const ssize_t copied = copy_file_range(src, &range.in, dst, &range.out, range.wanted(), 0);
        if (copied > 0 || (copied < 0 && errno == EINTR)) {
            continue;
        }
        if (copied < 0 && !refusedInKernel(errno)) {
            code = errno;
            return Stop::failed;
        }
        return Stop::refused;
    }
    return Stop::finished;
}

// sendfile, which writes at the destination's offset, until the range is done or the kernel
// refuses; an empty one is a refusal too, as above.
Stop sendInKernel(int src, int dst, Range& range, int& code) {
    if (lseek(dst, range.out, SEEK_SET) < 0) {
        code = errno;
        return Stop::failed;
    }
    while (!range.done()) {
        const ssize_t sent = sendfile(dst, src, &range.in, range.wanted());
        if (sent > 0) {
            range.out += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && !refusedInKernel(errno)) {
            code = errno;
            return Stop::failed;
        }
        return Stop::refused;
    }
    return Stop::finished;
}

// Writes `size` bytes of `bytes` at the range's destination offset, again after a short write.
bool writeOut(int dst, const char* bytes, std::size_t size, Range& range, int& code) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = pwrite(dst, bytes + done, size - done, range.out);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            code = errno;
            return false;
        }
        done += static_cast<std::size_t>(written);
        range.out += written;
    }
    return true;
}

// Reads and writes until the range is done or the source ends. Each read is written out before the
// next, so that memory holds one buffer at most.
Stop readAndWrite(int src, int dst, Range& range, int& code) {
    std::vector<char> buffer(std::size_t{1} << 17);
    for (;;) {
        const std::size_t want = std::min(buffer.size(), range.wanted());
        if (want == 0) {
            return Stop::finished;
        }
        const ssize_t got = pread(src, buffer.data(), want, range.in);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            code = errno;
            return Stop::failed;
        }
        if (got == 0) {
            return Stop::finished;
        }
        if (!writeOut(dst, buffer.data(), static_cast<std::size_t>(got), range, code)) {
            return Stop::failed;
        }
        range.in += got;
    }
}

// Where one transfer stopped: an errno value or 0, and the offset reached.
struct Transfer {
    int code;
    off_t reached;
};

// Copies the bytes of `src` from `from` to `end` (to its end when there is none) to the same
// offsets of `dst`, each way of copying going on where the one before refused.
Transfer transferRange(int src, int dst, off_t from, std::optional<off_t> end) {
    Range range{from, from, end};
    int code = 0;
    for (const auto way : {copyInKernel, sendInKernel, readAndWrite}) {
        const Stop stop = way(src, dst, range, code);
        if (stop != Stop::refused) {
            return {stop == Stop::failed ? code : 0, range.in};
        }
    }
    return {0, range.in};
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

// A clone shares the extents and takes no time, where the file system can (Btrfs, XFS). One that
// refused once is not asked again for files of the same file system: a share of many files would
// otherwise pay a failed call for each.
bool cloned(int src, int dst, dev_t device) {
    if (cloneRefused(device)) {
        return false;
    }
    if (ioctl(dst, FICLONE, src) == 0) {
        return true;
    }
    // Only a refusal of the file system's own: one file's (an immutable one, say) says nothing of
    // the next.
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV ||
        errno == ENOSYS) {
        noteCloneRefused(device);
    }
    return false;
}

}  // namespace

int transferContent(int src, int dst, const struct stat& source) {
    if (cloned(src, dst, source.st_dev)) {
        return 0;
    }
    if (source.st_size == 0) {
        return transferRange(src, dst, 0, std::nullopt).code;
    }
    // A file that takes a block for every byte of its size has no hole to look for (nearly every
    // file): its size is where its data ends, unless it ends before, as files of /sys do.
    if (source.st_blocks * 512 >= source.st_size) {
        return transferRange(src, dst, 0, source.st_size).code;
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
    struct stat status;
    if (fstat(src, &status) != 0) {
        return errno;
    }
    return ftruncate(dst, std::max(status.st_size, offset)) == 0 ? 0 : errno;
}

}  // namespace foundation
