#include "cli/Manifest.h"

#include "cli/Attachments.h"
#include "cli/StandInItemProvider.h"
#include "cli/UsageError.h"

#include <Foundation/NSExtensionItem.h>
#include <Foundation/String.h>
#include <Foundation/URL.h>
#include <UniformTypeIdentifiers/UTType.h>
#include <share/ShareItems.h>

#include <nlohmann/json.hpp>

#include <sys/mman.h>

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

// Property lists are converted recursively; deeper nesting than any page script produces is
// refused rather than allowed to exhaust the stack.
constexpr int kMaxDepth = 256;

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

    void push(char c) {
        if (pieces_.empty() || pieces_.back().size == kPiece) {
            void* data =
                ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (data == MAP_FAILED) {
                throw std::bad_alloc();
            }
            pieces_.push_back({static_cast<char*>(data), 0});
        }
        Piece& last = pieces_.back();
        last.data[last.size++] = c;
    }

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

    // Four hex digits, or -1.
    int hex4() {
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
        const int c = take();
        char simple = 0;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                simple = static_cast<char>(c);
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            case 'u':
                break;
            default:
                return Unit::unsure;
        }
        if (c != 'u') {
            decoded.push(simple);
            return Unit::decoded;
        }
        int codepoint = hex4();
        if (codepoint < 0 || (codepoint >= 0xDC00 && codepoint <= 0xDFFF)) {
            return Unit::unsure;
        }
        if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
            if (take() != '\\' || take() != 'u') {
                return Unit::unsure;
            }
            const int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) {
                return Unit::unsure;
            }
            codepoint = 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
        }
        const auto byte = [](int value) { return static_cast<char>(value); };
        if (codepoint < 0x80) {
            decoded.push(byte(codepoint));
        } else if (codepoint < 0x800) {
            decoded.push(byte(0xC0 | (codepoint >> 6)));
            decoded.push(byte(0x80 | (codepoint & 0x3F)));
        } else if (codepoint < 0x10000) {
            decoded.push(byte(0xE0 | (codepoint >> 12)));
            decoded.push(byte(0x80 | ((codepoint >> 6) & 0x3F)));
            decoded.push(byte(0x80 | (codepoint & 0x3F)));
        } else {
            decoded.push(byte(0xF0 | (codepoint >> 18)));
            decoded.push(byte(0x80 | ((codepoint >> 12) & 0x3F)));
            decoded.push(byte(0x80 | ((codepoint >> 6) & 0x3F)));
            decoded.push(byte(0x80 | (codepoint & 0x3F)));
        }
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
