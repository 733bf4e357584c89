#include "cli/ManifestParser.h"

#include "cli/ManifestStrings.h"

#include <Foundation/String.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace cli::manifest {
namespace {

// The bytes of a manifest held in memory: one piece.
class TextSource {
  public:
    explicit TextSource(std::string_view text) : text_(text) {}
    std::string_view next() { return std::exchange(text_, {}); }

  private:
    std::string_view text_;
};

// The bytes of a stream, a buffer at a time.
class StreamSource {
  public:
    explicit StreamSource(std::streambuf& input) : input_(&input) {}
    std::string_view next() {
        const std::streamsize count = input_->sgetn(buffer_.get(), kSize);
        return {buffer_.get(), count > 0 ? static_cast<std::size_t>(count) : 0};
    }

  private:
    static constexpr std::streamsize kSize = 64 * 1024;
    std::streambuf* input_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kSize);
};

// The text of the string being read: in one string while it is short, in Pieces once it is long,
// so that a large shared text is held about once however it grows.
class Decoded {
  public:
    explicit Decoded(std::size_t longString) : longString_(longString) {}

    void clear() { text_.clear(); }

    void append(const char* bytes, std::size_t size) {
        if (!pieces_.empty()) {
            pieces_.append(bytes, size);
            return;
        }
        text_.append(bytes, size);
        if (text_.size() >= longString_) {
            pieces_.append(text_.data(), text_.size());
            text_.clear();
        }
    }

    // The whole text, at its exact size.
    std::string take() { return pieces_.empty() ? text_ : pieces_.take(); }

  private:
    std::size_t longString_;
    std::string text_;
    Pieces pieces_;
};

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// Whether one of the eight bytes of `word` ends a run of plain string bytes: a control character,
// a quote, a backslash or a byte of a multi-byte character.
bool endsARun(std::uint64_t word) {
    const auto zeroIn = [](std::uint64_t value) { return (value - kOnes) & ~value & kHighs; };
    return ((word | ((word - kOnes * 0x20) & ~word)) & kHighs) != 0 ||
           zeroIn(word ^ (kOnes * '"')) != 0 || zeroIn(word ^ (kOnes * '\\')) != 0;
}

template <class Source>
class QuickParser {
  public:
    QuickParser(Source& source, Builder& builder, std::size_t longString)
        : source_(&source), builder_(&builder), text_(longString) {}

    // Whether the input is one JSON value, and nothing but white space around it.
    bool read() { return value() && space() < 0; }

  private:
    // Value events give the library's own "size unknown".
    static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

    bool refill() {
        const std::string_view chunk = source_->next();
        at_ = chunk.data();
        end_ = at_ + chunk.size();
        return !chunk.empty();
    }

    // The next byte, or -1 at the end of the input; `take` goes past it.
    int peek() {
        if (at_ == end_ && !refill()) {
            return -1;
        }
        return static_cast<unsigned char>(*at_);
    }
    int take() {
        const int c = peek();
        if (c >= 0) {
            ++at_;
        }
        return c;
    }

    // The first byte after white space, not taken, or -1 at the end.
    int space() {
        for (;;) {
            while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
                ++at_;
            }
            if (at_ < end_) {
                return static_cast<unsigned char>(*at_);
            }
            if (!refill()) {
                return -1;
            }
        }
    }

    bool value() {
        switch (space()) {
            case '{':
                ++at_;
                return object();
            case '[':
                ++at_;
                return array();
            case '"': {
                ++at_;
                if (!string()) {
                    return false;
                }
                std::string text = text_.take();
                return builder_->string(text);
            }
            case 't':
                return word("true") && builder_->boolean(true);
            case 'f':
                return word("false") && builder_->boolean(false);
            case 'n':
                return word("null") && builder_->null();
            default:
                return number();
        }
    }

    bool object() {
        if (!builder_->start_object(kUnknownSize)) {
            return false;
        }
        int c = space();
        if (c == '}') {
            ++at_;
            return builder_->end_object();
        }
        for (;;) {
            if (c != '"') {
                return false;
            }
            ++at_;
            if (!string()) {
                return false;
            }
            std::string key = text_.take();
            if (!builder_->key(key) || space() != ':') {
                return false;
            }
            ++at_;
            if (!value()) {
                return false;
            }
            c = space();
            if (c == '}') {
                ++at_;
                return builder_->end_object();
            }
            if (c != ',') {
                return false;
            }
            ++at_;
            c = space();
        }
    }

    bool array() {
        if (!builder_->start_array(kUnknownSize)) {
            return false;
        }
        if (space() == ']') {
            ++at_;
            return builder_->end_array();
        }
        for (;;) {
            if (!value()) {
                return false;
            }
            const int c = space();
            if (c == ']') {
                ++at_;
                return builder_->end_array();
            }
            if (c != ',') {
                return false;
            }
            ++at_;
        }
    }

    bool word(std::string_view expected) {
        for (const char c : expected) {
            if (take() != static_cast<unsigned char>(c)) {
                return false;
            }
        }
        return true;
    }

    // An integer that fits the library's integers; anything else is left to the library.
    bool number() {
        const bool negative = peek() == '-';
        if (negative) {
            ++at_;
        }
        int c = take();
        if (c < '0' || c > '9') {
            return false;
        }
        std::uint64_t magnitude = static_cast<std::uint64_t>(c - '0');
        while (magnitude != 0 && (c = peek()) >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return false;
            }
            magnitude = magnitude * 10 + digit;
            ++at_;
        }
        c = peek();
        if (c == '.' || c == 'e' || c == 'E') {
            return false;
        }
        if (!negative) {
            return builder_->number_unsigned(magnitude);
        }
        constexpr auto kMostNegative = std::uint64_t{1} << 63;
        if (magnitude > kMostNegative) {
            return false;
        }
        return builder_->number_integer(magnitude == kMostNegative
                                            ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude));
    }

    // The rest of a string whose quote has been taken, decoded into text_.
    bool string() {
        text_.clear();
        for (;;) {
            const char* run = at_;
            const char* p = plainRun(at_, end_);
            text_.append(run, static_cast<std::size_t>(p - run));
            at_ = p;
            const int c = peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\') {
                ++at_;
                if (!escape()) {
                    return false;
                }
            } else if (c >= 0x80) {
                // A character that the end of a piece cuts, or one that is not UTF-8.
                if (!character()) {
                    return false;
                }
            } else if (c < 0x20) {
                // A control character, or the end of the input.
                return false;
            }
        }
    }

    // The end of the run of plain bytes and whole well-formed characters from `p` on.
    static const char* plainRun(const char* p, const char* end) {
        for (;;) {
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, sizeof word);
                if (endsARun(word)) {
                    break;
                }
                p += 8;
            }
            if (p == end) {
                return p;
            }
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                if (c < 0x20 || c == '"' || c == '\\') {
                    return p;
                }
                ++p;
                continue;
            }
            const std::size_t length = multiByteCharacterLength(p, end);
            if (length == 0) {
                return p;
            }
            p += length;
        }
    }

    // One multi-byte character that the end of a piece of the input may cut, taken byte by byte.
    bool character() {
        char bytes[4];
        std::size_t taken = 0;
        bytes[taken++] = static_cast<char>(take());
        while (taken < sizeof bytes && (peek() & 0xC0) == 0x80) {
            bytes[taken++] = static_cast<char>(take());
        }
        if (multiByteCharacterLength(bytes, bytes + taken) != taken) {
            return false;
        }
        text_.append(bytes, taken);
        return true;
    }

    // The escape whose backslash has been taken.
    bool escape() {
        const auto next = [this] { return take(); };
        const int c = take();
        if (const char simple = escapes::simple(c)) {
            text_.append(&simple, 1);
            return true;
        }
        char bytes[4];
        const std::size_t size = c == 'u' ? escapes::unicode(next, bytes) : 0;
        text_.append(bytes, size);
        return size != 0;
    }

    Source* source_;
    Builder* builder_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    Decoded text_;
};

template <class Source>
bool readAll(Source& source, Builder& builder, std::size_t longString) {
    return QuickParser<Source>(source, builder, longString).read();
}

}  // namespace

bool readQuickly(std::string_view text, Builder& builder, std::size_t longString) {
    TextSource source(text);
    return readAll(source, builder, longString);
}

bool readQuickly(std::streambuf& input, Builder& builder, std::size_t longString) {
    StreamSource source(input);
    return readAll(source, builder, longString);
}

}  // namespace cli::manifest
