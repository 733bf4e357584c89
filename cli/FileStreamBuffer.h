#pragma once
// The bytes of an open file as a stream, read as the stream's reader asks for them.

#include <Foundation/FileDescriptor.h>

#include <streambuf>

namespace cli {

// A failed read ends the stream and keeps its errno value for the reason. A file that can seek can
// be taken back to where it stood and read again; a pipe cannot.
class FileStreamBuffer final : public std::streambuf {
  public:
    // Takes `descriptor` and closes it when it goes.
    explicit FileStreamBuffer(int descriptor) : descriptor_(descriptor) {}

    // The errno value of the read that failed, or 0.
    int error() const { return error_; }

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

  private:
    foundation::FileDescriptor descriptor_;
    char buffer_[64 * 1024];
    int error_ = 0;
};

}  // namespace cli
