#pragma once
// The JSON of a manifest, built from the parser's events as nlohmann's own parser builds it, with
// the order in which the manifest gives each object's keys beside it (the JSON keeps them sorted),
// so that a reason can name a member by its position, never by its key, which may be shared
// content.

#include "cli/Manifest.h"
#include "cli/ManifestStrings.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cli::manifest {

using Json = nlohmann::json;

// The position of each object member among the keys of its object, counted from 1 in the order
// the manifest gives them. A reason names a member by its position, never by its key: a key, like
// every text of the manifest, may be shared content. The JSON keeps an object's keys sorted, so
// only the members of objects whose keys the manifest does not give in sorted order are written
// down; every other member's position is its place in its object. Of a key given twice, the
// later member is the one kept, at the later position.
class KeyOrder {
  public:
    // The members of one object, as (member, position) in the order of the manifest.
    using Members = std::vector<std::pair<const Json*, std::size_t>>;

    // Notes the members of `object`, which has just been read.
    void add(const Json& object, const Members& members) {
        std::size_t rank = 0;
        bool sorted = members.size() == object.size();
        for (auto member = object.begin(); sorted && member != object.end(); ++member, ++rank) {
            sorted = members[rank].first == &member.value();
        }
        if (!sorted) {
            for (const auto& [member, position] : members) {
                positions_[member] = position;
            }
        }
    }

    // Forgets the members within `value`, which is about to be replaced: of a key given twice, only
    // the later value is kept, and a member read later may be made where one of its members was.
    void forget(const Json& value) {
        if (positions_.empty()) {
            return;
        }
        std::vector<const Json*> pending{&value};
        while (!pending.empty()) {
            const Json* next = pending.back();
            pending.pop_back();
            if (next->is_object()) {
                for (const auto& [key, member] : next->items()) {
                    positions_.erase(&member);
                    pending.push_back(&member);
                }
            } else if (next->is_array()) {
                for (const auto& element : *next) {
                    pending.push_back(&element);
                }
            }
        }
    }

    std::size_t of(const Json& object, const Json& member) const {
        if (const auto found = positions_.find(&member); found != positions_.end()) {
            return found->second;
        }
        std::size_t rank = 1;
        for (auto candidate = object.begin();
             candidate != object.end() && &candidate.value() != &member; ++candidate) {
            ++rank;
        }
        return rank;
    }

  private:
    std::unordered_map<const Json*, std::size_t> positions_;
};

// Builds the JSON as nlohmann's own parser does, and the key order beside it. A text that is not
// JSON is refused with the line and column (or the byte) of its first fault, never with the text
// that the parser last read there: that may be shared content.
class Builder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit Builder(HeldStrings& held) : held_(&held) {}

    bool null() { return room() && put(Json(nullptr)); }
    bool boolean(bool value) { return room() && put(Json(value)); }
    bool number_integer(number_integer_t value) { return room() && put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return room() && put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return room() && put(Json(value)); }
    bool string(string_t& value) {
        held_->take(value);
        return room() && put(Json(std::move(value)));
    }
    bool binary(binary_t& value) { return room() && put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool key(string_t& key) {
        held_->take(key);
        Json& object = *open_.back();
        const std::size_t size = object.size();
        Json& member = object[key];
        if (object.size() == size) {
            keys_.forget(member);
        }
        auto& members = members_.back();
        members.emplace_back(&member, members.size() + 1);
        member_ = &member;
        return true;
    }
    bool end_object() {
        keys_.add(*open_.back(), members_.back());
        return close();
    }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }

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
    Json& json() { return root_; }
    const KeyOrder& keys() const { return keys_; }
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

    // The place of a new value: the whole text, the next element of the open array, or the member
    // whose key came last.
    Json* put(Json&& value) {
        ++values_;
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(value));
            return &open_.back()->back();
        }
        *member_ = std::move(value);
        return member_;
    }
    // Whether one more value may be read: each costs far more memory than the bytes it takes, so
    // only so many are built, and only so deep.
    bool room() {
        if (values_ == kMostValues) {
            problem_ = "more than " + std::to_string(kMostValues) + " values";
            return false;
        }
        return true;
    }
    bool open(Json::value_t type) {
        if (open_.size() == kDeepestNesting) {
            problem_ = "nested more than " + std::to_string(kDeepestNesting) + " levels deep";
            return false;
        }
        if (!room()) {
            return false;
        }
        open_.push_back(put(Json(type)));
        members_.emplace_back();
        return true;
    }
    bool close() {
        open_.pop_back();
        members_.pop_back();
        return true;
    }

    HeldStrings* held_;
    Json root_;
    // The arrays and objects being read, outermost first, with the members of each so far.
    std::vector<Json*> open_;
    std::vector<KeyOrder::Members> members_;
    Json* member_ = nullptr;
    std::size_t values_ = 0;
    KeyOrder keys_;
    std::string problem_;
};

}  // namespace cli::manifest
