#pragma once
// The manifest as the JSON parser reads it, with every long string decoded here rather than by the
// parser, which keeps a string's raw text beside its decoded text, each growing by doubling: a
// large shared text would be in memory three or four times over, and eight times in the copies
// that a fault near its end makes. The parser is shown "" in place of each such string (or its
// start and the rest raw, from the first byte not certainly well formed, so that the parser itself
// names any fault), and the builder takes the decoded text for the next string it is given. The
// places that the parser names are told again in the manifest's own bytes.

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli::manifest {

// The escapes of a JSON string, decoded as nlohmann's parser decodes them, for the readers that
// decode strings apart from it. Each reads the bytes after the backslash through `take`, which
// answers the next byte or -1 at the end.
namespace escapes {

// The character that the escape of `c` (the byte after the backslash) stands for, or 0 for "u"
// and for any byte that starts no escape.
inline char simple(int c) {
    switch (c) {
        case '"':
        case '\\':
        case '/':
            return static_cast<char>(c);
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

// Four hex digits, or -1.
template <class Take>
int hex4(Take& take) {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = take();
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// The UTF-8 of the escape "\\uXXXX" whose "u" has been taken (a surrogate pair whole) into
// `bytes`, and its length; 0 where the parser refuses the escape.
template <class Take>
std::size_t unicode(Take& take, char (&bytes)[4]) {
    int codepoint = hex4(take);
    if (codepoint < 0 || (codepoint >= 0xDC00 && codepoint <= 0xDFFF)) {
        return 0;
    }
    if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
        if (take() != '\\' || take() != 'u') {
            return 0;
        }
        const int low = hex4(take);
        if (low < 0xDC00 || low > 0xDFFF) {
            return 0;
        }
        codepoint = 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
    }
    const auto byte = [](int value) { return static_cast<char>(value); };
    if (codepoint < 0x80) {
        bytes[0] = byte(codepoint);
        return 1;
    }
    if (codepoint < 0x800) {
        bytes[0] = byte(0xC0 | (codepoint >> 6));
        bytes[1] = byte(0x80 | (codepoint & 0x3F));
        return 2;
    }
    if (codepoint < 0x10000) {
        bytes[0] = byte(0xE0 | (codepoint >> 12));
        bytes[1] = byte(0x80 | ((codepoint >> 6) & 0x3F));
        bytes[2] = byte(0x80 | (codepoint & 0x3F));
        return 3;
    }
    bytes[0] = byte(0xF0 | (codepoint >> 18));
    bytes[1] = byte(0x80 | ((codepoint >> 12) & 0x3F));
    bytes[2] = byte(0x80 | ((codepoint >> 6) & 0x3F));
    bytes[3] = byte(0x80 | (codepoint & 0x3F));
    return 4;
}

}  // namespace escapes

// The decoded text of one long string, in pieces of memory that go back to the system as soon as
// they are copied into the string that they make up: the text is then in memory about once.
class Pieces {
  public:
    Pieces() = default;
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;
    ~Pieces() {
        for (const Piece& piece : pieces_) {
            if (piece.data != nullptr) {
                ::munmap(piece.data, kPiece);
            }
        }
    }

    void push(char c) { append(&c, 1); }

    void append(const char* bytes, std::size_t size) {
        while (size > 0) {
            if (pieces_.empty() || pieces_.back().size == kPiece) {
                void* data = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (data == MAP_FAILED) {
                    throw std::bad_alloc();
                }
                pieces_.push_back({static_cast<char*>(data), 0});
            }
            Piece& last = pieces_.back();
            const std::size_t part = std::min(size, kPiece - last.size);
            std::memcpy(last.data + last.size, bytes, part);
            last.size += part;
            bytes += part;
            size -= part;
        }
    }

    bool empty() const { return pieces_.empty(); }

    // The whole text, at its exact size; the pieces are gone.
    std::string take() {
        std::size_t size = 0;
        for (const Piece& piece : pieces_) {
            size += piece.size;
        }
        std::string text;
        text.reserve(size);
        for (Piece& piece : pieces_) {
            text.append(piece.data, piece.size);
            ::munmap(piece.data, kPiece);
            piece.data = nullptr;
        }
        pieces_.clear();
        return text;
    }

  private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    struct Piece {
        char* data;
        std::size_t size;
    };
    std::vector<Piece> pieces_;
};

// What the parser was not shown of the manifest: the long strings that were decoded apart from it,
// each shown to it as "" (or as the start of its string and the rest of it raw, from the first
// byte that the decoding was not sure of), and where it stood then, so that a place that the parser
// names is told again in the manifest's own bytes. Lines are the same: no string holds a raw line
// break.
class HeldStrings {
  public:
    // The text of the string that the parser reports next: what was decoded of it, then what the
    // parser read of it itself.
    void take(std::string& value) {
        if (!pending_) {
            return;
        }
        if (!value.empty()) {
            pending_->append(value);
        }
        value = std::move(*pending_);
        pending_.reset();
    }

    bool any() const { return !holds_.empty(); }

    // The byte of the manifest (counted from 1) that is byte `byte` of what the parser read.
    std::size_t byteInManifest(std::size_t byte) const {
        for (const Hold& hold : holds_) {
            if (hold.byte < byte) {
                byte += hold.bytes;
            }
        }
        return byte;
    }

    // The column of the manifest that is column `column` of line `line` (both as the parser counts
    // them in its reasons) of what the parser read.
    std::size_t columnInManifest(std::size_t line, std::size_t column) const {
        std::size_t shown = column;
        for (const Hold& hold : holds_) {
            if (hold.line + 1 == line && hold.column < shown) {
                column += hold.bytes;
            }
        }
        return column;
    }

    // The first NUL byte of the manifest that the parser read, counted from 1.
    const std::optional<std::size_t>& nul() const { return nul_; }

  protected:
    // One long string: where its opening quote stood in what the parser read, as the parser counts
    // (the byte from 1, the line from 0, the column of the quote from 1), and how many of the
    // manifest's bytes after the quote the parser was not shown.
    struct Hold {
        std::size_t byte;
        std::size_t line;
        std::size_t column;
        std::size_t bytes;
    };
    std::vector<Hold> holds_;
    std::optional<std::string> pending_;
    std::optional<std::size_t> nul_;
};

// The manifest as the parser reads it, byte by byte, with every string of `longString` bytes or
// more decoded here. The parser keeps the raw text of a string beside the decoded one, each
// growing by doubling, so that a large shared text would be in memory three or four times over,
// and eight times in the copies that a fault near its end makes. Only what is certainly well formed
// is decoded here (ASCII, the escapes, surrogate pairs, well-formed UTF-8); at any other byte, and
// at the end of the input, the parser is handed the rest of the string raw from the start of that
// character, and finds the fault, names it, or reads the rest itself. A string shorter than
// `longString` is handed over raw, once its end is seen.
template <class Iterator>
class StringsApart : public HeldStrings {
  public:
    StringsApart(Iterator first, Iterator last, std::size_t longString)
        : at_(first), last_(last), longString_(std::max<std::size_t>(longString, 1)) {}

    // The next byte for the parser, or -1 at the end.
    int peek() {
        if (!next_) {
            next_ = produce();
        }
        return *next_;
    }

    // Past the byte that peek gave.
    void advance() {
        const int c = peek();
        next_.reset();
        if (c < 0) {
            return;
        }
        if (c == '\0' && !nul_) {
            nul_ = manifestRead_ + 1;
        }
        ++manifestRead_;
        ++read_;
        ++column_;
        if (c == '\n') {
            ++line_;
            column_ = 0;
        }
        switch (mode_) {
            case Mode::outside:
                if (c == '"') {
                    mode_ = Mode::opened;
                    quote_ = {read_, line_, column_, 0};
                }
                break;
            case Mode::opened:
            case Mode::inside:
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    mode_ = Mode::outside;
                }
                break;
        }
    }

  private:
    enum class Mode { outside, opened, inside };
    // What one character of a long string came to.
    enum class Unit { decoded, closed, unsure };

    int produce() {
        if (mode_ == Mode::opened && replay_.empty()) {
            // The parser reads the string's first byte only once it has taken the quote for the
            // start of a string (a number before it reads the quote and puts it back).
            mode_ = Mode::inside;
            escaped_ = false;
            open();
        }
        if (replayAt_ < replay_.size()) {
            const auto c = static_cast<unsigned char>(replay_[replayAt_++]);
            if (replayAt_ == replay_.size()) {
                replay_.clear();
                replayAt_ = 0;
            }
            return c;
        }
        return fromInput();
    }

    int fromInput() {
        if (at_ == last_) {
            return -1;
        }
        const auto c = static_cast<unsigned char>(*at_);
        ++at_;
        return c;
    }

    // The string that has just been opened: handed over raw if it ends before `longString_`
    // bytes, decoded here otherwise.
    void open() {
        raw_.clear();
        bool escaped = false;
        while (raw_.size() < longString_) {
            const int c = fromInput();
            if (c < 0) {
                std::swap(replay_, raw_);
                return;
            }
            raw_.push_back(static_cast<char>(c));
            // A control character is a fault, which the parser names without reading on.
            if (c < 0x20 || (c == '"' && !escaped)) {
                std::swap(replay_, raw_);
                return;
            }
            escaped = !escaped && c == '\\';
        }
        rawAt_ = 0;
        Pieces decoded;
        std::size_t held = 0;
        Unit unit;
        while ((unit = decodeOne(decoded)) == Unit::decoded) {
            held += unit_.size();
        }
        if (unit == Unit::closed) {
            replay_ = "\"";
        } else {
            replay_ = unit_;
            replay_.append(raw_, rawAt_);
        }
        raw_.clear();
        if (held == 0) {
            return;
        }
        pending_ = decoded.take();
        holds_.push_back({quote_.byte, quote_.line, quote_.column, held});
        manifestRead_ += held;
    }

    // The next byte of the string: what `open` read ahead, then the input. Kept in `unit_`, the
    // bytes of the character being decoded.
    int take() {
        int c;
        if (rawAt_ < raw_.size()) {
            c = static_cast<unsigned char>(raw_[rawAt_++]);
        } else {
            c = fromInput();
        }
        if (c >= 0) {
            unit_.push_back(static_cast<char>(c));
        }
        return c;
    }

    // Decodes one character of the string into `decoded`, as the parser would.
    Unit decodeOne(Pieces& decoded) {
        unit_.clear();
        const int c = take();
        if (c < 0 || c < 0x20) {
            return Unit::unsure;
        }
        if (c == '"') {
            return Unit::closed;
        }
        if (c == '\\') {
            return escape(decoded);
        }
        if (c < 0x80) {
            decoded.push(static_cast<char>(c));
            return Unit::decoded;
        }
        // Well-formed UTF-8: the range of the second byte depends on the first.
        int more = 0;
        int low = 0x80;
        int high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return Unit::unsure;
        }
        for (int i = 0; i < more; ++i) {
            const int next = take();
            if (next < low || next > high) {
                return Unit::unsure;
            }
            low = 0x80;
            high = 0xBF;
        }
        for (const char byte : unit_) {
            decoded.push(byte);
        }
        return Unit::decoded;
    }

    Unit escape(Pieces& decoded) {
        const auto next = [this] { return take(); };
        const int c = take();
        if (const char simple = escapes::simple(c)) {
            decoded.push(simple);
            return Unit::decoded;
        }
        char bytes[4];
        const std::size_t size = c == 'u' ? escapes::unicode(next, bytes) : 0;
        if (size == 0) {
            return Unit::unsure;
        }
        decoded.append(bytes, size);
        return Unit::decoded;
    }

    Iterator at_;
    Iterator last_;
    std::size_t longString_;
    std::optional<int> next_;
    Mode mode_ = Mode::outside;
    bool escaped_ = false;
    // What the parser has read, as it counts: bytes, line breaks, and bytes since the last one.
    std::size_t read_ = 0;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
    // The bytes of the manifest that the parser has read or was not shown.
    std::size_t manifestRead_ = 0;
    Hold quote_{0, 0, 0, 0};
    // Bytes to hand the parser before the input's next.
    std::string replay_;
    std::size_t replayAt_ = 0;
    // The start of a string, read ahead, and how far the decoding has taken of it.
    std::string raw_;
    std::size_t rawAt_ = 0;
    std::string unit_;
};

// The parser's input iterator over StringsApart; the end has none.
template <class Strings>
class StringsIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    explicit StringsIterator(Strings* strings = nullptr) : strings_(strings) {}

    char operator*() const { return static_cast<char>(strings_->peek()); }
    StringsIterator& operator++() {
        strings_->advance();
        return *this;
    }
    StringsIterator operator++(int) {
        StringsIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const StringsIterator& a, const StringsIterator& b) {
        return a.atEnd() == b.atEnd();
    }

  private:
    bool atEnd() const { return strings_ == nullptr || strings_->peek() < 0; }
    Strings* strings_;
};

}  // namespace cli::manifest
