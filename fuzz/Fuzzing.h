#pragma once
// What every fuzz target shares: stopping at a broken invariant with the offending text shown
// byte for byte, and reading one input as bytes, values and texts.

#include <unicode/umachine.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace fuzzing {

// Prints "TARGET fuzzing: WHAT [DETAIL]" on stderr, DETAIL's bytes outside printable ASCII as
// \xHH, and aborts, which libFuzzer reports with the input.
[[noreturn]] inline void fail(std::string_view target, const std::string& what,
                              std::string_view detail = {}) {
    std::fprintf(stderr, "%.*s fuzzing: %s", static_cast<int>(target.size()), target.data(),
                 what.c_str());
    if (!detail.empty()) {
        std::fprintf(stderr, " [");
        for (const char c : detail) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
                std::fputc(byte, stderr);
            } else {
                std::fprintf(stderr, "\\x%02X", byte);
            }
        }
        std::fprintf(stderr, "]");
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

// One input, read from the start. Past its end every byte reads as 0.
class Input {
  public:
    // `tokens` are the texts that `text` can name with the byte 0xFF (never part of UTF-8).
    Input(const std::uint8_t* data, std::size_t size, std::span<const char* const> tokens)
        : data_(data), size_(size), tokens_(tokens) {}

    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return done() ? 0 : data_[at_++]; }

    // A value of a trivially copyable type, from its bytes.
    template <class T>
    T raw() {
        std::uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) {
            b = byte();
        }
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // A valid UTF-8 text, as the platform's strings always are, up to a 0x00 byte or the end: raw
    // bytes where they form UTF-8, a token where 0xFF and the next byte name one, and any other
    // byte dropped.
    std::string text() {
        std::string text;
        while (!done()) {
            const std::uint8_t b = data_[at_];
            if (b == 0x00) {
                ++at_;
                break;
            }
            if (b == 0xFF) {
                ++at_;
                const std::uint8_t index = byte();
                if (!tokens_.empty()) {
                    text += tokens_[index % tokens_.size()];
                }
                continue;
            }
            const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, size_ - at_));
            std::int32_t offset = 0;
            UChar32 c;
            U8_NEXT(data_ + at_, offset, length, c);
            if (c >= 0) {
                text.append(reinterpret_cast<const char*>(data_ + at_),
                            static_cast<std::size_t>(offset));
            }
            at_ += static_cast<std::size_t>(offset);
        }
        return text;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::span<const char* const> tokens_;
};

}  // namespace fuzzing
