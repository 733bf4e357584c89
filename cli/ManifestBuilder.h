#pragma once
// The JSON of a manifest, built from a parser's events: nlohmann's parser, or the quick reader of
// ManifestParser.h, which gives the same events. Each object keeps its members sorted by key, as
// nlohmann's JSON keeps them (the reader visits them in that order), each with the position at
// which the manifest gives its key, so that a reason can name a member by its position, never by
// its key, which may be shared content.

#include "cli/Manifest.h"
#include "cli/ManifestStrings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cli::manifest {

// One JSON value of the manifest, small (a share of 100,000 providers holds about a million), so
// that the reading of a large manifest stays in the caches.
class Value {
  public:
    // In the order of the alternatives of Storage.
    enum class Kind : std::uint8_t {
        null,
        boolean,
        integer,
        unsignedInteger,
        floating,
        string,
        array,
        object
    };
    struct Member;
    using Elements = std::vector<Value>;
    // Sorted by key, each key once: of a key given twice, the later member is the one kept, at the
    // later position.
    using Members = std::vector<Member>;

    // Defined once Member is whole.
    Value();
    explicit Value(Kind kind);
    template <class Scalar>
    explicit Value(Scalar value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isTrue() const { return kind() == Kind::boolean && boolean(); }

    // Each of these is for a value of its kind only.
    bool boolean() const { return as<bool>(); }
    std::int64_t integer() const { return as<std::int64_t>(); }
    std::uint64_t unsignedInteger() const { return as<std::uint64_t>(); }
    double floating() const { return as<double>(); }
    std::string& text() { return as<std::string>(); }
    const std::string& text() const { return as<std::string>(); }
    Elements& elements() { return as<Elements>(); }
    const Elements& elements() const { return as<Elements>(); }
    Members& members() { return as<Members>(); }
    const Members& members() const { return as<Members>(); }

    // The member of an object whose key is `key`, or nullptr.
    Value* find(std::string_view key);
    const Value* find(std::string_view key) const;

  private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                                 std::string, Elements, Members>;

    template <class T>
    T& as() {
        return *std::get_if<T>(&storage_);
    }
    template <class T>
    const T& as() const {
        return *std::get_if<T>(&storage_);
    }

    Storage storage_;
};

struct Value::Member {
    std::string key;
    // Where the manifest gives the key among its object's keys, counted from 1.
    std::size_t position;
    Value value;
};

inline Value::Value() = default;
inline Value::Value(Kind kind) {
    if (kind == Kind::array) {
        storage_.emplace<Elements>();
    } else if (kind == Kind::object) {
        storage_.emplace<Members>();
    }
}
template <class Scalar>
Value::Value(Scalar value) : storage_(std::in_place_type<Scalar>, std::move(value)) {}

inline const Value* Value::find(std::string_view key) const {
    const auto& members = this->members();
    const auto found = std::lower_bound(
        members.begin(), members.end(), key,
        [](const Member& member, std::string_view wanted) { return member.key < wanted; });
    return found != members.end() && found->key == key ? &found->value : nullptr;
}

inline Value* Value::find(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).find(key));
}

// Builds the JSON from a parser's events. A text that is not JSON is refused with the line and
// column (or the byte) of its first fault, never with the text that the parser last read there:
// that may be shared content.
class Builder {
  public:
    using Json = nlohmann::json;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit Builder(HeldStrings& held) : held_(&held) {}

    bool null() { return put(Value()); }
    bool boolean(bool value) { return put(Value(value)); }
    bool number_integer(number_integer_t value) { return put(Value(std::int64_t{value})); }
    bool number_unsigned(number_unsigned_t value) { return put(Value(std::uint64_t{value})); }
    bool number_float(number_float_t value, const string_t&) { return put(Value(double{value})); }
    bool string(string_t& value) {
        held_->take(value);
        return put(Value(std::move(value)));
    }
    // Binary values come only from binary formats, never from JSON text.
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Value::Kind::object); }
    bool key(string_t& key) {
        held_->take(key);
        auto& members = open_.back()->members();
        members.push_back({std::move(key), members.size() + 1, Value()});
        return true;
    }
    bool end_object() {
        sortAndKeepTheLast(open_.back()->members());
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Value::Kind::array); }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t byte, const std::string& lastRead, const Json::exception& error) {
        // A number out of range is the one fault that nlohmann reports without a line and column,
        // quoting the number; `byte` is where the number ends. The reason names the byte where it
        // starts, counted from 1 as the columns are.
        if (dynamic_cast<const Json::out_of_range*>(&error) != nullptr) {
            problem_ = "not JSON: number overflow at byte " +
                       std::to_string(held_->byteInManifest(byte - lastRead.size() + 1));
            return false;
        }
        // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while
        // parsing value - invalid literal; last read: '...'; expected end of input": the reason
        // keeps what follows the bracket, without what was last read.
        std::string message = error.what();
        if (const auto end = message.find("] ");
            message.starts_with("[json.exception.") && end != std::string::npos) {
            message.erase(0, end + 2);
        }
        if (held_->any()) {
            message = inManifest(message);
        }
        const std::string quoted = "; last read: '" + lastRead + "'";
        if (const auto at = message.find(quoted); at != std::string::npos) {
            message.erase(at, quoted.size());
        }
        // nlohmann 3.11 words a text that ends before its first value apart from other early ends;
        // the reason is the same whichever release parses.
        const std::string empty =
            "attempting to parse an empty input; check that your input string or stream contains "
            "the expected JSON";
        if (const auto at = message.find(empty); at != std::string::npos) {
            message.replace(at, empty.size(),
                            "syntax error while parsing value - unexpected end of input; expected "
                            "'[', '{', or a literal");
        }
        problem_ = "not JSON: " + message;
        return false;
    }

    // The JSON that the parse read, after it succeeded.
    Value& json() { return root_; }
    // Why the parse failed.
    const std::string& problem() const { return problem_; }

  private:
    // `message` with the column of its "parse error at line L, column C" told in the manifest's
    // bytes rather than in what the parser read.
    std::string inManifest(std::string message) const {
        const std::string lineAt = "parse error at line ";
        const std::string columnAt = ", column ";
        if (!message.starts_with(lineAt)) {
            return message;
        }
        std::size_t end = lineAt.size();
        const auto number = [&message, &end]() {
            std::size_t value = 0;
            while (end < message.size() && message[end] >= '0' && message[end] <= '9') {
                value = value * 10 + static_cast<std::size_t>(message[end++] - '0');
            }
            return value;
        };
        const std::size_t line = number();
        if (message.compare(end, columnAt.size(), columnAt) != 0) {
            return message;
        }
        end += columnAt.size();
        const std::size_t columnStart = end;
        const std::size_t column = number();
        return message.replace(columnStart, end - columnStart,
                               std::to_string(held_->columnInManifest(line, column)));
    }

    // Puts a new value in its place: the whole text, the next element of the open array, or the
    // member whose key came last. Each value costs far more memory than the bytes it takes, so only
    // so many are built.
    Value* put(Value&& value) {
        if (values_ == kMostValues) {
            problem_ = "more than " + std::to_string(kMostValues) + " values";
            return nullptr;
        }
        ++values_;
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Value& open = *open_.back();
        if (open.isArray()) {
            return &open.elements().emplace_back(std::move(value));
        }
        Value& member = open.members().back().value;
        member = std::move(value);
        return &member;
    }
    bool open(Value::Kind kind) {
        if (open_.size() == kDeepestNesting) {
            problem_ = "nested more than " + std::to_string(kDeepestNesting) + " levels deep";
            return false;
        }
        Value* value = put(Value(kind));
        if (value == nullptr) {
            return false;
        }
        open_.push_back(value);
        return true;
    }

    // The members of an object just read, sorted by key with each key once, the later of a key
    // given twice kept. Most objects come sorted, and small.
    static void sortAndKeepTheLast(Value::Members& members) {
        const auto before = [](const Value::Member& a, const Value::Member& b) {
            return a.key < b.key;
        };
        if (std::adjacent_find(members.begin(), members.end(),
                               [](const Value::Member& a, const Value::Member& b) {
                                   return !(a.key < b.key);
                               }) == members.end()) {
            return;
        }
        std::stable_sort(members.begin(), members.end(), before);
        auto kept = members.begin();
        for (auto member = members.begin(); member != members.end(); ++member) {
            const auto next = std::next(member);
            if (next != members.end() && next->key == member->key) {
                continue;
            }
            if (kept != member) {
                *kept = std::move(*member);
            }
            ++kept;
        }
        members.erase(kept, members.end());
    }

    HeldStrings* held_;
    Value root_;
    // The arrays and objects being read, outermost first. Values are only ever added to the
    // innermost, so the places of the others hold still.
    std::vector<Value*> open_;
    std::size_t values_ = 0;
    std::string problem_;
};

}  // namespace cli::manifest
