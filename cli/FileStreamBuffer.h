#pragma once
// The bytes of an open file as a stream, read as the stream's reader asks for them.

#include <Foundation/FileDescriptor.h>

#include <streambuf>

namespace cli {

// A failed read ends the stream and keeps its errno value for the reason.
class FileStreamBuffer final : public std::streambuf {
  public:
    // Takes `descriptor` and closes it when it goes.
    explicit FileStreamBuffer(int descriptor) : descriptor_(descriptor) {}

    // The errno value of the read that failed, or 0.
    int error() const { return error_; }

  protected:
    int_type underflow() override;

  private:
    foundation::FileDescriptor descriptor_;
    char buffer_[64 * 1024];
    int error_ = 0;
};

}  // namespace cli
