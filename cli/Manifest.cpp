// Reading a manifest: the items, providers and values of Manifest.h out of the JSON that
// ManifestBuilder.h builds, each checked as it is read and refused with the place it lies at.
#include "cli/Manifest.h"

#include "cli/Attachments.h"
#include "cli/ManifestBuilder.h"
#include "cli/ManifestParser.h"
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
#include <utility>
#include <vector>

namespace cli {
namespace {

using manifest::Builder;
using manifest::HeldStrings;
using manifest::StringsApart;
using manifest::StringsIterator;
using manifest::Value;
using Json = nlohmann::json;

// Property lists are converted recursively; deeper nesting than any page script produces is
// refused rather than allowed to exhaust the stack.
constexpr int kMaxDepth = 256;

// Where a value lies in the manifest, as a reason names it: 'items[0].attachments[1]', and a
// member of an object by its key's position: 'items[0].attachments[1].items[key #2]'. Each place
// holds only its last step and the place it follows, and becomes text only for a reason: a
// manifest nested deep would otherwise cost the square of its size in names that no reason shows.
// A place must not outlive the place it follows.
class Place {
  public:
    explicit Place(std::string_view root) : name_(root) {}

    // `.name` (a key of the manifest's own form), `[index]` and `[key #position]` after this place.
    Place member(std::string_view name) const { return Place(this, Step::member, name); }
    Place element(std::size_t index) const { return Place(this, Step::element, {}, index); }
    Place entry(const Value::Member& member) const {
        return Place(this, Step::entry, {}, member.position);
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
                    text += "[key #" + std::to_string(step.index_) + ']';
                    break;
            }
        }
        return text;
    }

  private:
    enum class Step { root, member, element, entry };

    Place(const Place* parent, Step step, std::string_view name, std::size_t index = 0)
        : parent_(parent), step_(step), name_(name), index_(index) {}

    const Place* parent_ = nullptr;
    Step step_ = Step::root;
    std::string_view name_;
    // The element's index, or the member's position.
    std::size_t index_ = 0;
};

[[noreturn]] void fail(const Place& place, const std::string& problem) {
    throw UsageError(place.text() + ": " + problem);
}

// Refuses a key outside `known`: a misspelt key would otherwise be a silently missing part.
void requireKeys(const Value& object, const Place& place,
                 std::initializer_list<std::string_view> known) {
    for (const auto& member : object.members()) {
        bool isKnown = false;
        for (const auto name : known) {
            isKnown = isKnown || member.key == name;
        }
        if (!isKnown) {
            fail(place, "unknown key #" + std::to_string(member.position));
        }
    }
}

Value::Members& requireObject(Value& value, const Place& place) {
    if (!value.isObject()) {
        fail(place, "not an object");
    }
    return value.members();
}

Value::Elements& requireArray(Value& value, const Place& place) {
    if (!value.isArray()) {
        fail(place, "not an array");
    }
    return value.elements();
}

// The string `value` holds, taken out of it: each value is read once, and a shared text may be
// large. Every string and key of the tree is UTF-8 already: both readers of the JSON refuse text
// that is not.
std::string requireString(Value& value, const Place& place) {
    if (!value.isString()) {
        fail(place, "not a string");
    }
    return std::move(value.text());
}

std::string requireExistingPath(const std::string& path, const Place& place) {
    const auto absolute = existingAbsolutePath(path);
    if (!absolute) {
        fail(place, "no such file or folder");
    }
    return *absolute;
}

PropertyListDictionary propertyListDictionary(Value& object, const Place& place,
                                              const Place& outermost, int depth);

// `outermost` is the place of the whole property list, which a reason for nesting names rather
// than a path of hundreds of steps.
PropertyList propertyList(Value& value, const Place& place, const Place& outermost, int depth) {
    if (depth > kMaxDepth) {
        fail(outermost, "nested too deeply");
    }
    switch (value.kind()) {
        case Value::Kind::string:
            return PropertyList(requireString(value, place));
        case Value::Kind::boolean:
            return PropertyList(value.boolean());
        case Value::Kind::integer:
            return PropertyList(value.integer());
        case Value::Kind::unsignedInteger: {
            const auto number = value.unsignedInteger();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(place, "integer too large for a property list");
            }
            return PropertyList(static_cast<std::int64_t>(number));
        }
        case Value::Kind::floating:
            return PropertyList(value.floating());
        case Value::Kind::array: {
            PropertyListArray array;
            auto& elements = value.elements();
            for (std::size_t i = 0; i < elements.size(); ++i) {
                array.push_back(propertyList(elements[i], place.element(i), outermost, depth + 1));
            }
            return PropertyList(std::move(array));
        }
        case Value::Kind::object:
            return PropertyList(propertyListDictionary(value, place, outermost, depth));
        case Value::Kind::null:
            break;
    }
    fail(place, "null is not a property-list value");
}

// The dictionary of the JSON object `object`, which lies `depth` levels deep.
PropertyListDictionary propertyListDictionary(Value& object, const Place& place,
                                              const Place& outermost, int depth) {
    PropertyListDictionary dictionary;
    for (auto& member : object.members()) {
        const Place memberPlace = place.entry(member);
        auto value = propertyList(member.value, memberPlace, outermost, depth + 1);
        dictionary.emplace(std::move(member.key), std::move(value));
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
void shareThePageAddress(Value& dictionary) {
    Value* const results = dictionary.find(NSExtensionJavaScriptPreprocessingResultsKey);
    if (results == nullptr || !results->isObject()) {
        return;
    }
    Value* const url = results->find("url");
    if (url != nullptr && url->isString()) {
        url->text() = sharedAddress(url->text());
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
    Item (*parse)(Value& payload, const Place& at, const Place& value, Addresses addresses);
};

constexpr std::array kValueKinds = {
    ValueKind{"text",
              [](Value& payload, const Place& at, const Place&, Addresses) -> Item {
                  return NSSecureCoding(requireString(payload, at));
              }},
    ValueKind{"attributedText",
              [](Value& payload, const Place& at, const Place&, Addresses) -> Item {
                  return NSSecureCoding(NSAttributedString{requireString(payload, at)});
              }},
    ValueKind{"url",
              [](Value& payload, const Place& at, const Place& value, Addresses addresses) -> Item {
                  auto url = urlOf(requireString(payload, at), addresses);
                  if (!url) {
                      fail(value, "not a URL");
                  }
                  return NSSecureCoding(std::move(*url));
              }},
    ValueKind{"fileURL",
              [](Value& payload, const Place& at, const Place& value, Addresses) -> Item {
                  const std::string path =
                      sharedItemPath(requireExistingPath(requireString(payload, at), value));
                  std::error_code error;
                  return NSSecureCoding(
                      URL::fileURLWithPath(path, std::filesystem::is_directory(path, error)));
              }},
    ValueKind{"dataText",
              [](Value& payload, const Place& at, const Place&, Addresses) -> Item {
                  return NSSecureCoding(Data::fromText(requireString(payload, at)));
              }},
    ValueKind{"dataBase64",
              [](Value& payload, const Place& at, const Place& value, Addresses) -> Item {
                  auto data = decodeBase64(requireString(payload, at));
                  if (!data) {
                      fail(value, "not valid base64");
                  }
                  return NSSecureCoding(std::move(*data));
              }},
    ValueKind{"dictionary",
              [](Value& payload, const Place& at, const Place&, Addresses addresses) -> Item {
                  requireObject(payload, at);
                  if (addresses == Addresses::fromABrowser) {
                      shareThePageAddress(payload);
                  }
                  return Item(std::in_place_type<NSSecureCoding>,
                              propertyListDictionary(payload, at, at, 0));
              }},
    ValueKind{"error",
              [](Value& payload, const Place& at, const Place&, Addresses) -> Item {
                  return StandInItemProvider::unavailable(requireString(payload, at));
              }},
    ValueKind{"other",
              [](Value& payload, const Place& at, const Place&, Addresses) -> Item {
                  if (!payload.isTrue()) {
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
bool namesALocalFile(const Value& json, const std::vector<std::string>& types,
                     Addresses addresses) {
    if (json.find("fileRepresentations") != nullptr) {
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
    const Value* const items = json.find("items");
    if (items == nullptr || !items->isObject()) {
        return false;
    }
    for (const auto& entry : items->members()) {
        if (!entry.value.isObject() || entry.value.members().size() != 1) {
            continue;
        }
        const auto& kind = entry.value.members().front();
        if (kind.key == "fileURL") {
            return true;
        }
        if (kind.key != "url" || !kind.value.isString()) {
            continue;
        }
        const auto url = urlOf(kind.value.text(), addresses);
        if (url && url->isFileURL()) {
            return true;
        }
    }
    return false;
}

Item value(Value& json, const Place& place, Addresses addresses) {
    auto& members = requireObject(json, place);
    if (members.size() != 1) {
        fail(place, members.empty() ? "no value kind" : "more than one value kind");
    }
    auto& first = members.front();
    for (const auto& kind : kValueKinds) {
        if (kind.name == first.key) {
            return kind.parse(first.value, place.member(kind.name), place, addresses);
        }
    }
    fail(place, "unknown value kind");
}

std::shared_ptr<NSItemProvider> provider(Value& json, const Place& place, const Terms& terms) {
    requireObject(json, place);
    requireKeys(json, place, {"types", "items", "fileRepresentations", "suggestedName"});

    Value* const typesValue = json.find("types");
    if (typesValue == nullptr) {
        fail(place, "missing \"types\"");
    }
    const Place typesPlace = place.member("types");
    std::vector<std::string> types;
    auto& typeList = requireArray(*typesValue, typesPlace);
    types.reserve(typeList.size());
    for (std::size_t i = 0; i < typeList.size(); ++i) {
        types.push_back(requireString(typeList[i], typesPlace.element(i)));
    }
    if (terms.localFiles == LocalFiles::refused && namesALocalFile(json, types, terms.addresses)) {
        throw NamesALocalFile();
    }

    StandInItemProvider::Items items;
    if (Value* const itemsValue = json.find("items")) {
        const Place itemsPlace = place.member("items");
        for (auto& item : requireObject(*itemsValue, itemsPlace)) {
            const Place itemPlace = itemsPlace.entry(item);
            auto read = value(item.value, itemPlace, terms.addresses);
            items.emplace(std::move(item.key), std::move(read));
        }
    }

    StandInItemProvider::FileRepresentations files;
    if (Value* const filesValue = json.find("fileRepresentations")) {
        const Place filesPlace = place.member("fileRepresentations");
        for (auto& file : requireObject(*filesValue, filesPlace)) {
            const Place filePlace = filesPlace.entry(file);
            requireObject(file.value, filePlace);
            requireKeys(file.value, filePlace, {"path"});
            Value* const path = file.value.find("path");
            if (path == nullptr) {
                fail(filePlace, "missing \"path\"");
            }
            const Place pathPlace = filePlace.member("path");
            files.emplace(std::move(file.key),
                          requireExistingPath(requireString(*path, pathPlace), pathPlace));
        }
    }

    std::optional<std::string> suggestedName;
    if (Value* const name = json.find("suggestedName")) {
        suggestedName = requireString(*name, place.member("suggestedName"));
    }
    // The manifest's providers serve the one share that it describes.
    return std::make_shared<StandInItemProvider>(std::move(types), std::move(items),
                                                 std::move(files), std::move(suggestedName),
                                                 StandInItemProvider::Readers::oneShare);
}

std::shared_ptr<NSExtensionItem> extensionItem(Value& json, const Place& place,
                                               const Terms& terms) {
    requireObject(json, place);
    requireKeys(json, place, {"contentText", "attachments"});
    auto item = std::make_shared<NSExtensionItem>();
    if (Value* const text = json.find("contentText")) {
        item->setAttributedContentText(
            NSAttributedString{requireString(*text, place.member("contentText"))});
    }
    if (Value* const attachmentsValue = json.find("attachments")) {
        const Place attachmentsPlace = place.member("attachments");
        auto& list = requireArray(*attachmentsValue, attachmentsPlace);
        NSExtensionItem::Attachments attachments;
        attachments.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            attachments.push_back(provider(list[i], attachmentsPlace.element(i), terms));
        }
        item->setAttachments(std::move(attachments));
    }
    return item;
}

NSExtensionContext::Items itemsOf(Builder& builder, const Terms& terms) {
    Value& json = builder.json();
    const Place root("manifest");
    requireObject(json, root);
    requireKeys(json, root, {"items"});
    Value* const itemsValue = json.find("items");
    if (itemsValue == nullptr) {
        fail(root, "missing \"items\"");
    }
    const Place itemsPlace("items");
    auto& list = requireArray(*itemsValue, itemsPlace);
    NSExtensionContext::Items items;
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        items.push_back(extensionItem(list[i], itemsPlace.element(i), terms));
    }
    return items;
}

// The items of the text between `first` and `last`, read by nlohmann's parser; text that is not
// JSON is refused, and so is JSON nested deeper than kDeepestNesting, and a NUL byte anywhere: the
// parser takes one for the end of the input, which would leave what follows it unread and a
// manifest cut short there accepted.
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

// The items of `input` read quickly, or nothing when the quick reader left the manifest to the
// library (its builder, and whatever it holds, is gone by then).
template <class Input>
std::optional<NSExtensionContext::Items> itemsReadQuickly(Input& input, const Terms& terms,
                                                          std::size_t longString) {
    HeldStrings none;
    Builder builder(none);
    if (!manifest::readQuickly(input, builder, longString)) {
        return std::nullopt;
    }
    return itemsOf(builder, terms);
}

}  // namespace

NSExtensionContext::Items readManifest(std::string_view text, Addresses addresses,
                                       LocalFiles localFiles, std::size_t longString,
                                       Parsing parsing) {
    const Terms terms{addresses, localFiles};
    if (parsing == Parsing::quickFirst) {
        if (auto items = itemsReadQuickly(text, terms, longString)) {
            return std::move(*items);
        }
    }
    return itemsOfText(text.begin(), text.end(), terms, longString);
}

NSExtensionContext::Items readManifest(std::istream& input) {
    const Terms terms{Addresses::asWritten, LocalFiles::allowed};
    // Only input that can be read again is read quickly first: a pipe's bytes are gone once read.
    std::streambuf& buffer = *input.rdbuf();
    const auto failed = std::streambuf::pos_type(std::streambuf::off_type(-1));
    if (const auto start = buffer.pubseekoff(0, std::ios::cur, std::ios::in); start != failed) {
        if (auto items = itemsReadQuickly(buffer, terms, kLongString)) {
            return std::move(*items);
        }
        if (buffer.pubseekpos(start, std::ios::in) != start) {
            input.setstate(std::ios::badbit);
            throw UsageError("manifest: cannot be read again");
        }
    }
    return itemsOfText(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>(),
                       terms, kLongString);
}

}  // namespace cli
