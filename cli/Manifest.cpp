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
#include <istream>
#include <limits>
#include <system_error>

namespace cli {
namespace {

using Json = nlohmann::json;

// Property lists are converted recursively; deeper nesting than any page script produces is
// refused rather than allowed to exhaust the stack.
constexpr int kMaxDepth = 256;

// Where a value lies in the manifest, as a reason names it: 'items[0].attachments[1]'. Each place
// holds only its last step and the place it follows, and becomes text only for a reason: a
// manifest with long keys nested deep would otherwise cost the square of its size in names that
// no reason shows. A place must not outlive the place it follows, nor the JSON that its keys
// belong to.
class Place {
  public:
    explicit Place(std::string_view root) : name_(root) {}

    // `.key`, `[index]` and `["key"]` after this place.
    Place member(std::string_view key) const { return Place(this, Step::member, key, 0); }
    Place element(std::size_t index) const { return Place(this, Step::element, {}, index); }
    Place entry(std::string_view key) const { return Place(this, Step::entry, key, 0); }

    std::string text() const {
        std::vector<const Place*> path;
        for (const Place* place = this; place != nullptr; place = place->parent_) {
            path.push_back(place);
        }
        std::string text;
        for (auto place = path.rbegin(); place != path.rend(); ++place) {
            const Place& step = **place;
            switch (step.step_) {
                case Step::root:
                    text += step.name_;
                    break;
                case Step::member:
                    text += '.';
                    text += step.name_;
                    break;
                case Step::element:
                    text += '[' + std::to_string(step.index_) + ']';
                    break;
                case Step::entry:
                    text += '[' + quotedText(step.name_) + ']';
                    break;
            }
        }
        return text;
    }

  private:
    enum class Step { root, member, element, entry };

    Place(const Place* parent, Step step, std::string_view name, std::size_t index)
        : parent_(parent), step_(step), name_(name), index_(index) {}

    const Place* parent_ = nullptr;
    Step step_ = Step::root;
    std::string_view name_;
    std::size_t index_ = 0;
};

[[noreturn]] void fail(const Place& place, const std::string& problem) {
    throw UsageError(place.text() + ": " + problem);
}

// Refuses a key outside `known`: a misspelt key would otherwise be a silently missing part.
void requireKeys(const Json& object, const Place& place,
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

Json& requireObject(Json& value, const Place& place) {
    if (!value.is_object()) {
        fail(place, "not an object");
    }
    return value;
}

Json& requireArray(Json& value, const Place& place) {
    if (!value.is_array()) {
        fail(place, "not an array");
    }
    return value;
}

void requireUTF8(std::string_view text, const Place& place) {
    if (!isValidUTF8(text)) {
        fail(place, "not valid UTF-8");
    }
}

// The string `value` holds, taken out of it: each value is read once, and a shared text may be
// large.
std::string requireString(Json& value, const Place& place) {
    if (!value.is_string()) {
        fail(place, "not a string");
    }
    auto text = std::move(value.get_ref<std::string&>());
    requireUTF8(text, place);
    return text;
}

std::string requireExistingPath(const std::string& path, const Place& place) {
    const auto absolute = existingAbsolutePath(path);
    if (!absolute) {
        fail(place, "no such file or folder " + shown(path));
    }
    return *absolute;
}

PropertyListDictionary propertyListDictionary(Json& object, const Place& place,
                                              const Place& outermost, int depth);

// `outermost` is the place of the whole property list, which a reason for nesting names rather
// than a path of hundreds of steps.
PropertyList propertyList(Json& value, const Place& place, const Place& outermost, int depth) {
    if (depth > kMaxDepth) {
        fail(outermost, "nested too deeply");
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
                array.push_back(propertyList(value[i], place.element(i), outermost, depth + 1));
            }
            return PropertyList(std::move(array));
        }
        case Json::value_t::object:
            return PropertyList(propertyListDictionary(value, place, outermost, depth));
        default:
            fail(place, "null is not a property-list value");
    }
}

// The dictionary of the JSON object `object`, which lies `depth` levels deep.
PropertyListDictionary propertyListDictionary(Json& object, const Place& place,
                                              const Place& outermost, int depth) {
    PropertyListDictionary dictionary;
    for (auto& [key, member] : object.items()) {
        const Place memberPlace = place.entry(key);
        requireUTF8(key, memberPlace);
        dictionary.emplace(key, propertyList(member, memberPlace, outermost, depth + 1));
    }
    return dictionary;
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

using Item = StandInItemProvider::Item;

// One kind of VALUE: its key, and how its payload becomes the provider's item. `at` is the place of
// the payload, `value` that of the VALUE, which a reason names when the payload is a string of the
// right kind whose text is unusable.
struct ValueKind {
    std::string_view name;
    Item (*parse)(Json& payload, const Place& at, const Place& value);
};

constexpr std::array kValueKinds = {
    ValueKind{"text",
              [](Json& payload, const Place& at, const Place&) -> Item {
                  return NSSecureCoding(requireString(payload, at));
              }},
    ValueKind{"attributedText",
              [](Json& payload, const Place& at, const Place&) -> Item {
                  return NSSecureCoding(NSAttributedString{requireString(payload, at)});
              }},
    ValueKind{"url",
              [](Json& payload, const Place& at, const Place& value) -> Item {
                  auto url = URL::URLWithString(requireString(payload, at));
                  if (!url) {
                      fail(value, "not a URL");
                  }
                  return NSSecureCoding(std::move(*url));
              }},
    ValueKind{"fileURL",
              [](Json& payload, const Place& at, const Place& value) -> Item {
                  const std::string path =
                      sharedItemPath(requireExistingPath(requireString(payload, at), value));
                  std::error_code error;
                  return NSSecureCoding(
                      URL::fileURLWithPath(path, std::filesystem::is_directory(path, error)));
              }},
    ValueKind{"dataText",
              [](Json& payload, const Place& at, const Place&) -> Item {
                  return NSSecureCoding(Data::fromText(requireString(payload, at)));
              }},
    ValueKind{"dataBase64",
              [](Json& payload, const Place& at, const Place& value) -> Item {
                  auto data = decodeBase64(requireString(payload, at));
                  if (!data) {
                      fail(value, "not valid base64");
                  }
                  return NSSecureCoding(std::move(*data));
              }},
    ValueKind{"dictionary",
              [](Json& payload, const Place& at, const Place&) -> Item {
                  requireObject(payload, at);
                  return Item(std::in_place_type<NSSecureCoding>,
                              propertyListDictionary(payload, at, at, 0));
              }},
    ValueKind{"error",
              [](Json& payload, const Place& at, const Place&) -> Item {
                  return NSError{"NSItemProviderErrorDomain", -1000, requireString(payload, at)};
              }},
    ValueKind{"other",
              [](Json& payload, const Place& at, const Place&) -> Item {
                  if (payload != Json(true)) {
                      fail(at, "not true");
                  }
                  return NSSecureCoding(NSUnknownObject{});
              }},
};

Item value(Json& json, const Place& place) {
    requireObject(json, place);
    if (json.size() != 1) {
        fail(place, json.empty() ? "no value kind" : "more than one value kind");
    }
    const auto first = json.begin();
    for (const auto& kind : kValueKinds) {
        if (kind.name == first.key()) {
            return kind.parse(first.value(), place.member(kind.name), place);
        }
    }
    fail(place, "unknown value kind " + quotedText(first.key()));
}

std::shared_ptr<NSItemProvider> provider(Json& json, const Place& place) {
    requireObject(json, place);
    requireKeys(json, place, {"types", "items", "fileRepresentations", "suggestedName"});

    if (!json.contains("types")) {
        fail(place, "missing \"types\"");
    }
    const Place typesPlace = place.member("types");
    std::vector<std::string> types;
    auto& typeList = requireArray(json["types"], typesPlace);
    for (std::size_t i = 0; i < typeList.size(); ++i) {
        types.push_back(requireString(typeList[i], typesPlace.element(i)));
    }

    StandInItemProvider::Items items;
    if (json.contains("items")) {
        const Place itemsPlace = place.member("items");
        for (auto& [type, item] : requireObject(json["items"], itemsPlace).items()) {
            const Place itemPlace = itemsPlace.entry(type);
            requireUTF8(type, itemPlace);
            items.emplace(type, value(item, itemPlace));
        }
    }

    StandInItemProvider::FileRepresentations files;
    if (json.contains("fileRepresentations")) {
        const Place filesPlace = place.member("fileRepresentations");
        for (auto& [type, file] : requireObject(json["fileRepresentations"], filesPlace).items()) {
            const Place filePlace = filesPlace.entry(type);
            requireUTF8(type, filePlace);
            requireObject(file, filePlace);
            requireKeys(file, filePlace, {"path"});
            if (!file.contains("path")) {
                fail(filePlace, "missing \"path\"");
            }
            const Place pathPlace = filePlace.member("path");
            files.emplace(type,
                          requireExistingPath(requireString(file["path"], pathPlace), pathPlace));
        }
    }

    std::optional<std::string> suggestedName;
    if (json.contains("suggestedName")) {
        suggestedName = requireString(json["suggestedName"], place.member("suggestedName"));
    }
    return std::make_shared<StandInItemProvider>(std::move(types), std::move(items),
                                                 std::move(files), std::move(suggestedName));
}

std::shared_ptr<NSExtensionItem> extensionItem(Json& json, const Place& place) {
    requireObject(json, place);
    requireKeys(json, place, {"contentText", "attachments"});
    auto item = std::make_shared<NSExtensionItem>();
    if (json.contains("contentText")) {
        item->setAttributedContentText(
            NSAttributedString{requireString(json["contentText"], place.member("contentText"))});
    }
    if (json.contains("attachments")) {
        const Place attachmentsPlace = place.member("attachments");
        auto& list = requireArray(json["attachments"], attachmentsPlace);
        NSExtensionItem::Attachments attachments;
        for (std::size_t i = 0; i < list.size(); ++i) {
            attachments.push_back(provider(list[i], attachmentsPlace.element(i)));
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

// The JSON that `parse` reads; text that is not JSON is refused.
template <class Parse>
Json parsed(Parse parse) {
    try {
        return parse();
    } catch (const nlohmann::json::exception& error) {
        throw UsageError("manifest: not JSON: " + parseProblem(error));
    }
}

NSExtensionContext::Items itemsOf(Json& json) {
    const Place root("manifest");
    requireObject(json, root);
    requireKeys(json, root, {"items"});
    if (!json.contains("items")) {
        fail(root, "missing \"items\"");
    }
    const Place itemsPlace("items");
    auto& list = requireArray(json["items"], itemsPlace);
    NSExtensionContext::Items items;
    for (std::size_t i = 0; i < list.size(); ++i) {
        items.push_back(extensionItem(list[i], itemsPlace.element(i)));
    }
    return items;
}

}  // namespace

NSExtensionContext::Items readManifest(std::string_view text) {
    Json json = parsed([text] { return Json::parse(text.begin(), text.end()); });
    return itemsOf(json);
}

NSExtensionContext::Items readManifest(std::istream& input) {
    Json json = parsed([&input] { return Json::parse(input); });
    return itemsOf(json);
}

}  // namespace cli
