// Reading a manifest: the items, providers and values of Manifest.h out of the JSON that
// ManifestBuilder.h builds, each checked as it is read and refused with the place it lies at.
#include "cli/Manifest.h"

#include "cli/Attachments.h"
#include "cli/ManifestBuilder.h"
#include "cli/ManifestStrings.h"
#include "cli/StandInItemProvider.h"
#include "cli/UsageError.h"

#include <Foundation/NSExtensionItem.h>
#include <Foundation/String.h>
#include <Foundation/URL.h>
#include <UniformTypeIdentifiers/UTType.h>
#include <share/ShareItems.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <istream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cli {
namespace {

using Json = nlohmann::json;
using manifest::Builder;
using manifest::HeldStrings;
using manifest::KeyOrder;
using manifest::StringsApart;
using manifest::StringsIterator;

// Property lists are converted recursively; deeper nesting than any page script produces is
// refused rather than allowed to exhaust the stack.
constexpr int kMaxDepth = 256;

// Where a value lies in the manifest, as a reason names it: 'items[0].attachments[1]', and a
// member of an object by its position: 'items[0].attachments[1].items[key #2]'. Each place holds
// only its last step and the place it follows, and becomes text only for a reason: a manifest
// nested deep would otherwise cost the square of its size in names that no reason shows. A place
// must not outlive the place it follows, nor the JSON and the key order that it names.
class Place {
  public:
    Place(std::string_view root, const KeyOrder& keys) : name_(root), keys_(&keys) {}

    // `.name` (a key of the manifest's own form), `[index]` and `[key #position]` after this place.
    Place member(std::string_view name) const { return Place(this, Step::member, name); }
    Place element(std::size_t index) const {
        return Place(this, Step::element, {}, nullptr, nullptr, index);
    }
    Place entry(const Json& object, const Json& member) const {
        return Place(this, Step::entry, {}, &object, &member);
    }

    // The position of `member` among the keys of `object`.
    std::size_t position(const Json& object, const Json& member) const {
        return root().keys_->of(object, member);
    }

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
                    text += "[key #" + std::to_string(position(*step.object_, *step.member_)) + ']';
                    break;
            }
        }
        return text;
    }

  private:
    enum class Step { root, member, element, entry };

    Place(const Place* parent, Step step, std::string_view name, const Json* object = nullptr,
          const Json* member = nullptr, std::size_t index = 0)
        : parent_(parent),
          step_(step),
          name_(name),
          object_(object),
          member_(member),
          index_(index) {}

    const Place& root() const { return parent_ != nullptr ? parent_->root() : *this; }

    const Place* parent_ = nullptr;
    Step step_ = Step::root;
    std::string_view name_;
    const Json* object_ = nullptr;
    const Json* member_ = nullptr;
    std::size_t index_ = 0;
    const KeyOrder* keys_ = nullptr;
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
            fail(place, "unknown key #" + std::to_string(place.position(object, value)));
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
        fail(place, "no such file or folder");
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
        const Place memberPlace = place.entry(object, member);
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

// Takes the page's address among the page script's results in `dictionary` through
// sharedAddress, as the page information of a browser's share holds it.
void shareThePageAddress(Json& dictionary) {
    const auto results = dictionary.find(std::string(NSExtensionJavaScriptPreprocessingResultsKey));
    if (results == dictionary.end() || !results->is_object()) {
        return;
    }
    const auto url = results->find("url");
    // Text that is not UTF-8 is left for the conversion to refuse.
    if (url != results->end() && url->is_string() && isValidUTF8(url->get_ref<std::string&>())) {
        *url = sharedAddress(url->get_ref<std::string&>());
    }
}

// The URL of a "url" value's text, as `addresses` says to read it.
std::optional<URL> urlOf(const std::string& text, Addresses addresses) {
    return URL::URLWithString(addresses == Addresses::fromABrowser ? sharedAddress(text) : text);
}

// One kind of VALUE: its key, and how its payload becomes the provider's item. `at` is the place of
// the payload, `value` that of the VALUE, which a reason names when the payload is a string of the
// right kind whose text is unusable.
struct ValueKind {
    std::string_view name;
    Item (*parse)(Json& payload, const Place& at, const Place& value, Addresses addresses);
};

constexpr std::array kValueKinds = {
    ValueKind{"text",
              [](Json& payload, const Place& at, const Place&, Addresses) -> Item {
                  return NSSecureCoding(requireString(payload, at));
              }},
    ValueKind{"attributedText",
              [](Json& payload, const Place& at, const Place&, Addresses) -> Item {
                  return NSSecureCoding(NSAttributedString{requireString(payload, at)});
              }},
    ValueKind{"url",
              [](Json& payload, const Place& at, const Place& value, Addresses addresses) -> Item {
                  auto url = urlOf(requireString(payload, at), addresses);
                  if (!url) {
                      fail(value, "not a URL");
                  }
                  return NSSecureCoding(std::move(*url));
              }},
    ValueKind{"fileURL",
              [](Json& payload, const Place& at, const Place& value, Addresses) -> Item {
                  const std::string path =
                      sharedItemPath(requireExistingPath(requireString(payload, at), value));
                  std::error_code error;
                  return NSSecureCoding(
                      URL::fileURLWithPath(path, std::filesystem::is_directory(path, error)));
              }},
    ValueKind{"dataText",
              [](Json& payload, const Place& at, const Place&, Addresses) -> Item {
                  return NSSecureCoding(Data::fromText(requireString(payload, at)));
              }},
    ValueKind{"dataBase64",
              [](Json& payload, const Place& at, const Place& value, Addresses) -> Item {
                  auto data = decodeBase64(requireString(payload, at));
                  if (!data) {
                      fail(value, "not valid base64");
                  }
                  return NSSecureCoding(std::move(*data));
              }},
    ValueKind{"dictionary",
              [](Json& payload, const Place& at, const Place&, Addresses addresses) -> Item {
                  requireObject(payload, at);
                  if (addresses == Addresses::fromABrowser) {
                      shareThePageAddress(payload);
                  }
                  return Item(std::in_place_type<NSSecureCoding>,
                              propertyListDictionary(payload, at, at, 0));
              }},
    ValueKind{"error",
              [](Json& payload, const Place& at, const Place&, Addresses) -> Item {
                  return StandInItemProvider::unavailable(requireString(payload, at));
              }},
    ValueKind{"other",
              [](Json& payload, const Place& at, const Place&, Addresses) -> Item {
                  if (payload != Json(true)) {
                      fail(at, "not true");
                  }
                  return NSSecureCoding(NSUnknownObject{});
              }},
};

// How a manifest is read: its addresses, and whether it may name local files.
struct Terms {
    Addresses addresses;
    LocalFiles localFiles;
};

// True when the provider `json`, of the types `types`, would have the share read a file: one with
// file representations, a file provider (one that the item reader takes for neither a page, a link
// nor a text), any provider of a file URL type, or an item that is a file URL, as a "fileURL" or a
// "url" value (a text loader reads the file behind one). Only what is well formed is looked at:
// the rest is left for the reading to refuse.
bool namesALocalFile(const Json& json, const std::vector<std::string>& types, Addresses addresses) {
    if (json.contains("fileRepresentations")) {
        return true;
    }
    const StandInItemProvider typed(types, {}, {}, std::nullopt);
    const auto offers = [&typed](const UTType& type) {
        return typed.hasItemConformingToTypeIdentifier(type.identifier());
    };
    if (offers(UTType::fileURL()) ||
        (ShareItems::isFile(typed) && !offers(UTType::propertyList()) && !offers(UTType::url()) &&
         !offers(UTType::plainText()))) {
        return true;
    }
    const auto items = json.find("items");
    if (items == json.end() || !items->is_object()) {
        return false;
    }
    for (const auto& entry : *items) {
        if (!entry.is_object() || entry.size() != 1) {
            continue;
        }
        const auto kind = entry.begin();
        if (kind.key() == "fileURL") {
            return true;
        }
        if (kind.key() != "url" || !kind.value().is_string() ||
            !isValidUTF8(kind.value().get_ref<const std::string&>())) {
            continue;
        }
        const auto url = urlOf(kind.value().get_ref<const std::string&>(), addresses);
        if (url && url->isFileURL()) {
            return true;
        }
    }
    return false;
}

Item value(Json& json, const Place& place, Addresses addresses) {
    requireObject(json, place);
    if (json.size() != 1) {
        fail(place, json.empty() ? "no value kind" : "more than one value kind");
    }
    const auto first = json.begin();
    for (const auto& kind : kValueKinds) {
        if (kind.name == first.key()) {
            return kind.parse(first.value(), place.member(kind.name), place, addresses);
        }
    }
    fail(place, "unknown value kind");
}

std::shared_ptr<NSItemProvider> provider(Json& json, const Place& place, const Terms& terms) {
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
    if (terms.localFiles == LocalFiles::refused && namesALocalFile(json, types, terms.addresses)) {
        throw NamesALocalFile();
    }

    StandInItemProvider::Items items;
    if (json.contains("items")) {
        const Place itemsPlace = place.member("items");
        auto& itemsObject = requireObject(json["items"], itemsPlace);
        for (auto& [type, item] : itemsObject.items()) {
            const Place itemPlace = itemsPlace.entry(itemsObject, item);
            requireUTF8(type, itemPlace);
            items.emplace(type, value(item, itemPlace, terms.addresses));
        }
    }

    StandInItemProvider::FileRepresentations files;
    if (json.contains("fileRepresentations")) {
        const Place filesPlace = place.member("fileRepresentations");
        auto& filesObject = requireObject(json["fileRepresentations"], filesPlace);
        for (auto& [type, file] : filesObject.items()) {
            const Place filePlace = filesPlace.entry(filesObject, file);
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
    // The manifest's providers serve the one share that it describes.
    return std::make_shared<StandInItemProvider>(std::move(types), std::move(items),
                                                 std::move(files), std::move(suggestedName),
                                                 StandInItemProvider::Readers::oneShare);
}

std::shared_ptr<NSExtensionItem> extensionItem(Json& json, const Place& place, const Terms& terms) {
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
            attachments.push_back(provider(list[i], attachmentsPlace.element(i), terms));
        }
        item->setAttachments(std::move(attachments));
    }
    return item;
}

NSExtensionContext::Items itemsOf(Builder& builder, const Terms& terms) {
    Json& json = builder.json();
    const Place root("manifest", builder.keys());
    requireObject(json, root);
    requireKeys(json, root, {"items"});
    if (!json.contains("items")) {
        fail(root, "missing \"items\"");
    }
    const Place itemsPlace("items", builder.keys());
    auto& list = requireArray(json["items"], itemsPlace);
    NSExtensionContext::Items items;
    for (std::size_t i = 0; i < list.size(); ++i) {
        items.push_back(extensionItem(list[i], itemsPlace.element(i), terms));
    }
    return items;
}

// The items of the text between `first` and `last`; text that is not JSON is refused, and so is
// JSON nested deeper than kDeepestNesting, and a NUL byte anywhere: the parser takes one for the
// end of the input, which would leave what follows it unread and a manifest cut short there
// accepted.
template <class Iterator>
NSExtensionContext::Items itemsOfText(Iterator first, Iterator last, const Terms& terms,
                                      std::size_t longString) {
    StringsApart<Iterator> strings(first, last, longString);
    using Input = StringsIterator<StringsApart<Iterator>>;
    Builder builder(strings);
    const bool parsed = Json::sax_parse(Input(&strings), Input(), &builder);
    if (strings.nul()) {
        throw UsageError("manifest: not JSON: a NUL byte at byte " +
                         std::to_string(*strings.nul()));
    }
    if (!parsed) {
        throw UsageError("manifest: " + builder.problem());
    }
    return itemsOf(builder, terms);
}

}  // namespace

NSExtensionContext::Items readManifest(std::string_view text, Addresses addresses,
                                       LocalFiles localFiles, std::size_t longString) {
    return itemsOfText(text.begin(), text.end(), Terms{addresses, localFiles}, longString);
}

NSExtensionContext::Items readManifest(std::istream& input) {
    return itemsOfText(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>(),
                       Terms{Addresses::asWritten, LocalFiles::allowed}, kLongString);
}

}  // namespace cli
