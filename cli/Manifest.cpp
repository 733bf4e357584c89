#include "cli/Manifest.h"

#include "cli/Attachments.h"
#include "cli/StandInItemProvider.h"
#include "cli/Text.h"
#include "cli/UsageError.h"

#include <Foundation/NSExtensionItem.h>
#include <Foundation/String.h>
#include <Foundation/URL.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <system_error>

namespace cli {
namespace {

using Json = nlohmann::json;

// Property lists are converted recursively; deeper nesting than any page script produces is
// refused rather than allowed to exhaust the stack.
constexpr int kMaxDepth = 256;

[[noreturn]] void fail(const std::string& place, const std::string& problem) {
    throw UsageError(place + ": " + problem);
}

std::string member(const std::string& place, std::string_view key) {
    return place + "." + std::string(key);
}

std::string element(const std::string& place, std::size_t index) {
    return place + "[" + std::to_string(index) + "]";
}

std::string entry(const std::string& place, std::string_view key) {
    return place + "[" + quotedText(key) + "]";
}

// Refuses a key outside `known`: a misspelt key would otherwise be a silently missing part.
void requireKeys(const Json& object, const std::string& place,
                 std::initializer_list<std::string_view> known) {
    for (const auto& [key, value] : object.items()) {
        bool isKnown = false;
        for (const auto name : known) {
            isKnown = isKnown || key == name;
        }
        if (!isKnown) {
            fail(place, "unknown key " + quotedText(key));
        }
    }
}

const Json& requireObject(const Json& value, const std::string& place) {
    if (!value.is_object()) {
        fail(place, "not an object");
    }
    return value;
}

const Json& requireArray(const Json& value, const std::string& place) {
    if (!value.is_array()) {
        fail(place, "not an array");
    }
    return value;
}

std::string requireString(const Json& value, const std::string& place) {
    if (!value.is_string()) {
        fail(place, "not a string");
    }
    auto text = value.get<std::string>();
    requireUTF8(text, place);
    return text;
}

std::string requireExistingPath(const std::string& path, const std::string& place) {
    const auto absolute = existingAbsolutePath(path);
    if (!absolute) {
        fail(place, "no such file or folder " + shown(path));
    }
    return *absolute;
}

PropertyList propertyList(const Json& value, const std::string& place, int depth) {
    if (depth > kMaxDepth) {
        fail(place, "nested too deeply");
    }
    switch (value.type()) {
        case Json::value_t::string:
            return PropertyList(requireString(value, place));
        case Json::value_t::boolean:
            return PropertyList(value.get<bool>());
        case Json::value_t::number_integer:
            return PropertyList(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(place, "integer too large for a property list");
            }
            return PropertyList(static_cast<std::int64_t>(number));
        }
        case Json::value_t::number_float:
            return PropertyList(value.get<double>());
        case Json::value_t::array: {
            PropertyListArray array;
            for (std::size_t i = 0; i < value.size(); ++i) {
                array.push_back(propertyList(value[i], element(place, i), depth + 1));
            }
            return PropertyList(std::move(array));
        }
        case Json::value_t::object: {
            PropertyListDictionary dictionary;
            for (const auto& [key, member] : value.items()) {
                const std::string memberPlace = entry(place, key);
                requireUTF8(key, memberPlace);
                dictionary.emplace(key, propertyList(member, memberPlace, depth + 1));
            }
            return PropertyList(std::move(dictionary));
        }
        default:
            fail(place, "null is not a property-list value");
    }
}

std::optional<Data> decodeBase64(std::string_view text) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = sextet(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
        }
    }
    return Data(std::move(bytes));
}

constexpr std::array<std::string_view, 9> kValueKinds = {
    "text",       "attributedText", "url",   "fileURL", "dataText",
    "dataBase64", "dictionary",     "error", "other"};

StandInItemProvider::Item value(const Json& json, const std::string& place) {
    requireObject(json, place);
    if (json.size() != 1) {
        fail(place, json.empty() ? "no value kind" : "more than one value kind");
    }
    const auto first = json.begin();
    const std::string kind = first.key();
    const Json& payload = first.value();
    bool isKnown = false;
    for (const auto name : kValueKinds) {
        isKnown = isKnown || kind == name;
    }
    if (!isKnown) {
        fail(place, "unknown value kind " + quotedText(kind));
    }
    const std::string payloadPlace = member(place, kind);

    if (kind == "dictionary") {
        requireObject(payload, payloadPlace);
        return NSSecureCoding(*propertyList(payload, payloadPlace, 0).dictionary());
    }
    if (kind == "other") {
        if (payload != Json(true)) {
            fail(payloadPlace, "not true");
        }
        return NSSecureCoding(NSUnknownObject{});
    }

    std::string text = requireString(payload, payloadPlace);
    if (kind == "text") {
        return NSSecureCoding(std::move(text));
    }
    if (kind == "attributedText") {
        return NSSecureCoding(NSAttributedString{std::move(text)});
    }
    if (kind == "url") {
        auto url = URL::URLWithString(text);
        if (!url) {
            fail(place, "not a URL");
        }
        return NSSecureCoding(std::move(*url));
    }
    if (kind == "fileURL") {
        const std::string path = requireExistingPath(text, place);
        std::error_code error;
        return NSSecureCoding(
            URL::fileURLWithPath(path, std::filesystem::is_directory(path, error)));
    }
    if (kind == "dataText") {
        return NSSecureCoding(Data::fromText(text));
    }
    if (kind == "dataBase64") {
        auto data = decodeBase64(text);
        if (!data) {
            fail(place, "not valid base64");
        }
        return NSSecureCoding(std::move(*data));
    }
    return NSError{"NSItemProviderErrorDomain", -1000, std::move(text)};
}

std::shared_ptr<NSItemProvider> provider(const Json& json, const std::string& place) {
    requireObject(json, place);
    requireKeys(json, place, {"types", "items", "fileRepresentations", "suggestedName"});

    if (!json.contains("types")) {
        fail(place, "missing \"types\"");
    }
    const std::string typesPlace = member(place, "types");
    std::vector<std::string> types;
    const auto& typeList = requireArray(json["types"], typesPlace);
    for (std::size_t i = 0; i < typeList.size(); ++i) {
        types.push_back(requireString(typeList[i], element(typesPlace, i)));
    }

    StandInItemProvider::Items items;
    if (json.contains("items")) {
        const std::string itemsPlace = member(place, "items");
        for (const auto& [type, item] : requireObject(json["items"], itemsPlace).items()) {
            const std::string itemPlace = entry(itemsPlace, type);
            requireUTF8(type, itemPlace);
            items.emplace(type, value(item, itemPlace));
        }
    }

    StandInItemProvider::FileRepresentations files;
    if (json.contains("fileRepresentations")) {
        const std::string filesPlace = member(place, "fileRepresentations");
        for (const auto& [type, file] :
             requireObject(json["fileRepresentations"], filesPlace).items()) {
            const std::string filePlace = entry(filesPlace, type);
            requireUTF8(type, filePlace);
            requireObject(file, filePlace);
            requireKeys(file, filePlace, {"path"});
            if (!file.contains("path")) {
                fail(filePlace, "missing \"path\"");
            }
            const std::string pathPlace = member(filePlace, "path");
            files.emplace(type,
                          requireExistingPath(requireString(file["path"], pathPlace), pathPlace));
        }
    }

    std::optional<std::string> suggestedName;
    if (json.contains("suggestedName")) {
        suggestedName = requireString(json["suggestedName"], member(place, "suggestedName"));
    }
    return std::make_shared<StandInItemProvider>(std::move(types), std::move(items),
                                                 std::move(files), std::move(suggestedName));
}

std::shared_ptr<NSExtensionItem> extensionItem(const Json& json, const std::string& place) {
    requireObject(json, place);
    requireKeys(json, place, {"contentText", "attachments"});
    auto item = std::make_shared<NSExtensionItem>();
    if (json.contains("contentText")) {
        item->setAttributedContentText(
            NSAttributedString{requireString(json["contentText"], member(place, "contentText"))});
    }
    if (json.contains("attachments")) {
        const std::string attachmentsPlace = member(place, "attachments");
        const auto& list = requireArray(json["attachments"], attachmentsPlace);
        NSExtensionItem::Attachments attachments;
        for (std::size_t i = 0; i < list.size(); ++i) {
            attachments.push_back(provider(list[i], element(attachmentsPlace, i)));
        }
        item->setAttachments(std::move(attachments));
    }
    return item;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the reason needs only what
// follows. What it last read is dropped when it holds bytes that are not UTF-8.
std::string parseProblem(const nlohmann::json::exception& error) {
    std::string message = error.what();
    if (const auto end = message.find("] ");
        message.starts_with("[json.exception.") && end != std::string::npos) {
        message.erase(0, end + 2);
    }
    if (const auto lastRead = message.find("; last read:");
        lastRead != std::string::npos && !isValidUTF8(message)) {
        message.erase(lastRead);
    }
    return message;
}

}  // namespace

NSExtensionContext::Items readManifest(std::string_view text) {
    Json json;
    try {
        json = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        fail("manifest", "not JSON: " + parseProblem(error));
    }

    const std::string root = "manifest";
    requireObject(json, root);
    requireKeys(json, root, {"items"});
    if (!json.contains("items")) {
        fail(root, "missing \"items\"");
    }
    const auto& list = requireArray(json["items"], "items");
    NSExtensionContext::Items items;
    for (std::size_t i = 0; i < list.size(); ++i) {
        items.push_back(extensionItem(list[i], element("items", i)));
    }
    return items;
}

}  // namespace cli
