/*
 * Turns a property-list value into JSON text in two passes. The first walks the whole value
 * looking for a reason to refuse it; the second walks it again and emits text through a fixed
 * buffer to a caller's callback. The second pass relies on the first: it has no error reporting of
 * its own, and its false means that the callback stopped it. The in-memory form is the streaming
 * form with a callback that appends to a byte container.
 */
#include "Foundation/NSJSONSerialization.h"

#include "Foundation/String.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>

namespace {

// The Cocoa code of a value that has no form in the asked format.
constexpr long kWriteInvalid = 3851;

// Why `object` has no JSON form, or nothing when it has one. Everything is checked before the
// first byte is written, so that a refused object writes nothing.
const char* refusal(const PropertyList& object) {
    // Returns string literals, so the pointer stays valid through the recursive calls and in the
    // caller. The first reason found ends the walk.
    return std::visit(
        [](const auto& value) -> const char* {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return isValidUTF8(value) ? nullptr : "a text is not valid UTF-8";
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no spelling for NaN or infinity, and nlohmann's dump would write them
                // as null, so they have to be caught here.
                return std::isfinite(value) ? nullptr : "a number is not finite";
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Data>) {
                return "data has no JSON form";
            } else if constexpr (std::is_same_v<T, PropertyListArray>) {
                for (const auto& element : value) {
                    if (const char* reason = refusal(element)) {
                        return reason;
                    }
                }
                return nullptr;
            } else {
                // A kind added to the variant without a branch of its own stops the build here
                // instead of being treated as a dictionary.
                static_assert(std::is_same_v<T, PropertyListDictionary>);
                for (const auto& [key, element] : value) {
                    if (!isValidUTF8(key)) {
                        return "a key is not valid UTF-8";
                    }
                    if (const char* reason = refusal(element)) {
                        return reason;
                    }
                }
                return nullptr;
            }
        },
        object.value());
}

// Writes checked property-list values as JSON text, byte for byte as nlohmann/json's dump writes
// them (keys in byte order, raw UTF-8, control characters as \b \f \n \r \t or \u00xx), through a
// buffer of a fixed size. A run of text longer than the buffer goes to the output in place.
class Writer {
  public:
    // Keeps a reference to `output`, which must therefore outlive the writer.
    Writer(const NSJSONOutput& output, unsigned long options)
        : output_(output),
          pretty_((options & NSJSONWritingPrettyPrinted) != 0),
          escapingSlashes_((options & NSJSONWritingWithoutEscapingSlashes) == 0) {
        buffer_.reserve(kBuffer);
    }

    // False once the output has refused a piece.
    bool write(const PropertyList& object) { return value(object, 0) && flush(); }

  private:
    // 65,536 bytes. `buffer_` is reserved to this size and never grows past it, so appending does
    // not reallocate.
    static constexpr std::size_t kBuffer = std::size_t{1} << 16;

    bool flush() {
        if (buffer_.empty()) {
            return true;
        }
        // The output sees a view into `buffer_`, which is cleared right after the call, so it must
        // copy whatever it wants to keep.
        const bool taken = output_(buffer_);
        buffer_.clear();
        return taken;
    }

    // Each write passes through here, and a false travels up through the && chains, so nothing
    // more is sent after a refusal. With 65,530 bytes held, a 6-byte piece still fits; a 7-byte
    // one forces a flush first.
    bool put(std::string_view piece) {
        if (buffer_.size() + piece.size() <= kBuffer) {
            buffer_.append(piece);
            return true;
        }
        if (!flush()) {
            return false;
        }
        // The buffer was flushed just above, so sending this piece directly keeps the text in
        // order.
        if (piece.size() >= kBuffer) {
            return output_(piece);
        }
        buffer_.append(piece);
        return true;
    }

    bool indent(int level) {
        return !pretty_ || put(std::string(static_cast<std::size_t>(level) * 2, ' '));
    }

    bool string(std::string_view text) {
        if (!put("\"")) {
            return false;
        }
        // `start` marks the beginning of the run not yet written. Ordinary bytes only extend the
        // run; a special byte writes the run, then its escape. For a"b that gives a, then \", then
        // b as the tail.
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Bytes of multi-byte UTF-8 characters are 0x80 or above and match none of these
            // tests, so a character is never split by an escape.
            const bool special =
                c < 0x20 || c == '"' || c == '\\' || (c == '/' && escapingSlashes_);
            if (!special) {
                continue;
            }
            if (!put(text.substr(start, i - start)) || !put(escape(c))) {
                return false;
            }
            start = i + 1;
        }
        return put(text.substr(start)) && put("\"");
    }

    // The escape of one byte that a JSON string cannot hold as it is.
    std::string_view escape(unsigned char c) {
        switch (c) {
            case '\b':
                return "\\b";
            case '\t':
                return "\\t";
            case '\n':
                return "\\n";
            case '\f':
                return "\\f";
            case '\r':
                return "\\r";
            case '"':
                return "\\\"";
            case '\\':
                return "\\\\";
            case '/':
                return "\\/";
            default:
                std::snprintf(escaped_, sizeof escaped_, "\\u%04x", static_cast<unsigned>(c));
                return escaped_;
        }
    }

    bool value(const PropertyList& object, int level) {
        return std::visit(
            [&](const auto& value) -> bool {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    return string(value);
                } else if constexpr (std::is_same_v<T, bool>) {
                    return put(value ? "true" : "false");
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    // Integers are written from their own type, not through double, so values
                    // beyond 2^53 keep all their digits.
                    return put(std::to_string(value));
                } else if constexpr (std::is_same_v<T, double>) {
                    // The shortest text that reads back as the same number, as nlohmann writes it.
                    return put(nlohmann::json(value).dump());
                } else if constexpr (std::is_same_v<T, Data>) {
                    return false;  // refused before writing began
                } else if constexpr (std::is_same_v<T, PropertyListArray>) {
                    return array(value, level);
                } else {
                    return dictionary(value, level);
                }
            },
            object.value());
    }

    // `level` is the depth of the container itself: its elements are indented one level deeper and
    // its closing bracket returns to `level`. Pretty-printed, an array holding 1 at level 0 gives
    // "[", then "1" after two spaces, then "]" at the margin, each on its own line.
    bool array(const PropertyListArray& elements, int level) {
        if (elements.empty()) {
            return put("[]");
        }
        if (!put(pretty_ ? "[\n" : "[")) {
            return false;
        }
        bool first = true;
        for (const auto& element : elements) {
            if (!first && !put(pretty_ ? ",\n" : ",")) {
                return false;
            }
            first = false;
            if (!indent(level + 1) || !value(element, level + 1)) {
                return false;
            }
        }
        return (!pretty_ || (put("\n") && indent(level))) && put("]");
    }

    bool dictionary(const PropertyListDictionary& members, int level) {
        if (members.empty()) {
            return put("{}");
        }
        if (!put(pretty_ ? "{\n" : "{")) {
            return false;
        }
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first && !put(pretty_ ? ",\n" : ",")) {
                return false;
            }
            first = false;
            // The key goes through the same escaping as a text value. The order of the && operands
            // is the order of the output.
            if (!indent(level + 1) || !string(key) || !put(pretty_ ? ": " : ":") ||
                !value(member, level + 1)) {
                return false;
            }
        }
        return (!pretty_ || (put("\n") && indent(level))) && put("}");
    }

    const NSJSONOutput& output_;
    const bool pretty_;
    const bool escapingSlashes_;
    std::string buffer_;
    char escaped_[8] = {};
};

// Always false, so that a caller can fill the error and return in one statement.
bool refuse(NSError* error, const std::string& reason) {
    if (error) {
        *error = NSError{"NSCocoaErrorDomain", kWriteInvalid,
                         "The value could not be written as JSON: " + reason + "."};
    }
    return false;
}

}  // namespace

bool NSJSONSerialization::writeJSONObject(const PropertyList& object, const NSJSONOutput& output,
                                          unsigned long options, NSError* error) {
    const auto& value = object.value();
    const bool container = std::holds_alternative<PropertyListArray>(value) ||
                           std::holds_alternative<PropertyListDictionary>(value);
    if (!container && (options & NSJSONWritingFragmentsAllowed) == 0) {
        return refuse(error, "the top level is neither an array nor a dictionary");
    }
    // Must come before the writer is made: past this point pieces may already have reached the
    // output and cannot be taken back.
    if (const char* reason = refusal(object)) {
        return refuse(error, reason);
    }
    // Keys come out sorted whatever the options: dictionaries keep them in byte order.
    return Writer(output, options).write(object);
}

std::optional<Data> NSJSONSerialization::dataWithJSONObject(const PropertyList& object,
                                                            unsigned long options, NSError* error) {
    Data data;
    // This callback takes each piece, so false can only mean that the object was refused before
    // any byte was appended.
    const bool written = writeJSONObject(
        object,
        [&data](std::string_view piece) {
            data.bytes.insert(data.bytes.end(), piece.begin(), piece.end());
            return true;
        },
        options, error);
    return written ? std::optional<Data>(std::move(data)) : std::nullopt;
}
