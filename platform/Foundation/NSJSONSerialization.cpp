#include "Foundation/NSJSONSerialization.h"

#include "Foundation/String.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

namespace {

// The Cocoa code of a value that has no form in the asked format.
constexpr long kWriteInvalid = 3851;

// Builds the JSON value of `object` in `out`: nothing, or why it has no JSON form. Text is checked
// here because the writer would only throw on it at the end.
const char* toJSON(const PropertyList& object, nlohmann::json& out) {
    return std::visit(
        [&out](const auto& value) -> const char* {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (!isValidUTF8(value)) {
                    return "a text is not valid UTF-8";
                }
                out = value;
            } else if constexpr (std::is_same_v<T, double>) {
                if (!std::isfinite(value)) {
                    return "a number is not finite";
                }
                out = value;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>) {
                out = value;
            } else if constexpr (std::is_same_v<T, Data>) {
                return "data has no JSON form";
            } else if constexpr (std::is_same_v<T, PropertyListArray>) {
                out = nlohmann::json::array();
                for (const auto& element : value) {
                    nlohmann::json converted;
                    if (const char* reason = toJSON(element, converted)) {
                        return reason;
                    }
                    out.push_back(std::move(converted));
                }
            } else {
                static_assert(std::is_same_v<T, PropertyListDictionary>);
                out = nlohmann::json::object();
                for (const auto& [key, element] : value) {
                    if (!isValidUTF8(key)) {
                        return "a key is not valid UTF-8";
                    }
                    nlohmann::json converted;
                    if (const char* reason = toJSON(element, converted)) {
                        return reason;
                    }
                    out.emplace(key, std::move(converted));
                }
            }
            return nullptr;
        },
        object.value());
}

std::string escapingSlashes(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::optional<Data> refuse(NSError* error, const std::string& reason) {
    if (error) {
        *error = NSError{"NSCocoaErrorDomain", kWriteInvalid,
                         "The value could not be written as JSON: " + reason + "."};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Data> NSJSONSerialization::dataWithJSONObject(const PropertyList& object,
                                                            unsigned long options, NSError* error) {
    const auto& value = object.value();
    const bool container = std::holds_alternative<PropertyListArray>(value) ||
                           std::holds_alternative<PropertyListDictionary>(value);
    if (!container && (options & NSJSONWritingFragmentsAllowed) == 0) {
        return refuse(error, "the top level is neither an array nor a dictionary");
    }
    try {
        nlohmann::json json;
        if (const char* reason = toJSON(object, json)) {
            return refuse(error, reason);
        }
        // Keys come out sorted whatever the options: dictionaries and JSON objects both keep them
        // in byte order.
        std::string text = json.dump((options & NSJSONWritingPrettyPrinted) != 0 ? 2 : -1);
        // The JSON value holds a copy of every text; it goes before the data takes one more.
        json = nullptr;
        // A "/" of JSON text can only be inside a string, so every one of them is escaped.
        if ((options & NSJSONWritingWithoutEscapingSlashes) == 0) {
            text = escapingSlashes(text);
        }
        return Data::fromText(text);
    } catch (const nlohmann::json::exception& failure) {
        return refuse(error, failure.what());
    }
}
