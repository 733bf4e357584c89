#pragma once
// Extension items written out as lines of text, so that a table of expected items reads like the
// share it stands for and a failure prints both sides in full.

#include "cli/StandInItemProvider.h"

#include <Foundation/NSExtensionItem.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

namespace describe {

inline std::string quote(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A dynamic type's identifier depends on how the platform encodes it; only that it is one counts.
inline std::string type(const std::string& identifier) {
    return identifier.starts_with("dyn.") ? "dyn.*" : identifier;
}

inline nlohmann::json json(const PropertyList& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Data>) {
                return "<data " + std::string(v.view()) + ">";
            } else if constexpr (std::is_same_v<T, PropertyListArray>) {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& element : v) {
                    array.push_back(json(element));
                }
                return array;
            } else if constexpr (std::is_same_v<T, PropertyListDictionary>) {
                nlohmann::json object = nlohmann::json::object();
                for (const auto& [key, element] : v) {
                    object[key] = json(element);
                }
                return object;
            } else {
                return v;
            }
        },
        value.value());
}

inline std::string item(const cli::StandInItemProvider::Item& item) {
    if (const auto* error = std::get_if<NSError>(&item)) {
        return "error " + quote(error->localizedDescription);
    }
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return "text " + quote(v);
            } else if constexpr (std::is_same_v<T, NSAttributedString>) {
                return "attributedText " + quote(v.string);
            } else if constexpr (std::is_same_v<T, URL>) {
                return "url " + v.absoluteString();
            } else if constexpr (std::is_same_v<T, Data>) {
                return "data " + quote(std::string(v.view()));
            } else if constexpr (std::is_same_v<T, PropertyListDictionary>) {
                return "dictionary " + json(PropertyList(v)).dump();
            } else {
                return "other";
            }
        },
        std::get<NSSecureCoding>(item));
}

// "[type, ...] TYPE: ITEM; file TYPE: PATH; name NAME", the parts after the types only when
// present.
inline std::string provider(const NSItemProvider& provider) {
    const auto* standIn = dynamic_cast<const cli::StandInItemProvider*>(&provider);
    if (standIn == nullptr) {
        return "<not a stand-in provider>";
    }
    std::string line = "[";
    for (const auto& identifier : standIn->registeredTypeIdentifiers()) {
        line += (line.size() > 1 ? ", " : "") + type(identifier);
    }
    line += "]";
    for (const auto& [identifier, value] : standIn->items()) {
        line += " " + type(identifier) + ": " + item(value) + ";";
    }
    for (const auto& [identifier, path] : standIn->fileRepresentations()) {
        line += " file " + type(identifier) + ": " + path + ";";
    }
    if (const auto name = standIn->suggestedName()) {
        line += " name " + quote(*name);
    }
    while (line.back() == ';') {
        line.pop_back();
    }
    return line;
}

// The first line gives the content text ("content: none" or "content: \"...\""), then
// "attachments: none" or one line per provider.
inline std::vector<std::string> extensionItem(const NSExtensionItem& item) {
    std::vector<std::string> lines;
    const auto& content = item.attributedContentText();
    lines.push_back("content: " + (content ? quote(content->string) : std::string("none")));
    if (!item.attachments()) {
        lines.push_back("attachments: none");
    } else {
        for (const auto& attachment : *item.attachments()) {
            lines.push_back(provider(*attachment));
        }
    }
    return lines;
}

// Replaces every "$DIR" in `text` with `folder`.
inline std::string in(std::string text, const std::string& folder) {
    for (auto at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at)) {
        text.replace(at, 4, folder);
        at += folder.size();
    }
    return text;
}

}  // namespace describe
