/*
 * Serves reads from one fixed buffer that is refilled when it runs out. A seek moves the
 * descriptor and drops what the buffer held.
 */
#include "cli/FileStreamBuffer.h"

#include "cli/Descriptors.h"

#include <unistd.h>

#include <cerrno>

namespace cli {

FileStreamBuffer::int_type FileStreamBuffer::underflow() {
    const ssize_t count = readSome(descriptor_.get(), buffer_, sizeof buffer_);
    if (count > 0) {
        setg(buffer_, buffer_, buffer_ + count);
        // Through to_int_type, a 0xFF byte is not mistaken for eof.
        return traits_type::to_int_type(buffer_[0]);
    }
    // A count of 0 also answers eof but leaves error_ alone.
    if (count < 0) {
        error_ = errno;
    }
    return traits_type::eof();
}

FileStreamBuffer::pos_type FileStreamBuffer::seekoff(off_type offset,
                                                     std::ios_base::seekdir direction,
                                                     std::ios_base::openmode which) {
    const auto failed = pos_type(off_type(-1));
    if ((which & std::ios_base::in) == 0) {
        return failed;
    }
    int whence = SEEK_SET;
    if (direction == std::ios_base::cur) {
        // The file stands past what the buffer still holds.
        offset -= egptr() - gptr();
        // With 100 bytes read from the start and 30 taken, an offset of 0 becomes -70 and lands on
        // 30.
        whence = SEEK_CUR;
    } else if (direction == std::ios_base::end) {
        whence = SEEK_END;
    }
    const off_t at = ::lseek(descriptor_.get(), offset, whence);
    if (at < 0) {
        return failed;
    }
    // Empties the get area, so the next read calls underflow.
    setg(buffer_, buffer_, buffer_);
    return pos_type(at);
}

FileStreamBuffer::pos_type FileStreamBuffer::seekpos(pos_type position,
                                                     std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace cli
