#include "cli/FileStreamBuffer.h"

#include "cli/Descriptors.h"

#include <cerrno>

namespace cli {

FileStreamBuffer::int_type FileStreamBuffer::underflow() {
    const ssize_t count = readSome(descriptor_.get(), buffer_, sizeof buffer_);
    if (count > 0) {
        setg(buffer_, buffer_, buffer_ + count);
        return traits_type::to_int_type(buffer_[0]);
    }
    if (count < 0) {
        error_ = errno;
    }
    return traits_type::eof();
}

}  // namespace cli
