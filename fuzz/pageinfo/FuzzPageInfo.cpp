// The fuzz target of the page-information loader. libFuzzer calls the entry at the end with each
// input; the tests replay the corpus (fuzz/corpus/pageinfo) through the same entry. The fuzz stage
// of tools/dev runs it with the options below.
//
// libFuzzer options: -max_len=512 -timeout=10

#include "fuzz/Fuzzing.h"

#include "share/ShareItems.h"
#include "tests/support/MainExecutor.h"

#include <Foundation/NSItemProvider.h>
#include <UniformTypeIdentifiers/UTType.h>
#include <async/Executors.h>

#include <asio/post.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what, std::string_view detail = {}) {
    fuzzing::fail("page information", what, detail);
}

// Texts that the input can name with the byte 0xFF (never part of UTF-8) and an index: the keys
// that the loader looks for, addresses, and the code points at the edge of the trimmed set.
const char* const kTokens[] = {
    "NSExtensionJavaScriptPreprocessingResultsKey",
    "url",
    "title",
    "selection",
    "https://example.com/a",
    "HTTP://Example.COM/%7e",
    " ",
    "\t",
    "\n",
    "\r\n",
    "\v",
    "\f",
    "\u0085",
    "\u00A0",
    "\u1680",
    "\u2000",
    "\u200A",
    "\u200B",
    "\u2028",
    "\u2029",
    "\u202F",
    "\u205F",
    "\u3000",
    "\u180E",
    "\uFEFF",
    "\u001C",
    "\u0301",
    "e\u0301",
    "Some words",
    "x",
};

// Nested values beyond this depth are left out: the loader reads two levels, and deep ones only
// cost time.
constexpr int kMaxDepth = 6;

// The shared reading, and the property-list values made from it.
class Input : public fuzzing::Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : fuzzing::Input(data, size, kTokens) {}

    PropertyListDictionary dictionary(int depth) {
        PropertyListDictionary dictionary;
        const int count = byte() % 8;
        for (int i = 0; i < count && !done(); ++i) {
            std::string key = text();
            dictionary.emplace(std::move(key), value(depth + 1));
        }
        return dictionary;
    }

    PropertyList value(int depth) {
        switch (byte() % 8) {
            case 0:
            case 1:
                return PropertyList(text());
            case 2:
                return PropertyList(raw<std::int64_t>());
            case 3:
                return PropertyList(raw<double>());
            case 4:
                return PropertyList(byte() % 2 == 1);
            case 5: {
                std::vector<std::uint8_t> bytes(byte() % 16);
                for (auto& b : bytes) {
                    b = byte();
                }
                return PropertyList(Data(std::move(bytes)));
            }
            case 6: {
                PropertyListArray array;
                const int count = depth < kMaxDepth ? byte() % 8 : 0;
                for (int i = 0; i < count && !done(); ++i) {
                    array.push_back(value(depth + 1));
                }
                return PropertyList(std::move(array));
            }
            default:
                return depth < kMaxDepth ? PropertyList(dictionary(depth))
                                         : PropertyList(PropertyListDictionary{});
        }
    }
};

// A provider that answers from memory: on the calling thread, from the general concurrent
// executor, or not at all, and counts what it was asked.
class FuzzProvider final : public NSItemProvider {
  public:
    enum class Delivery { inPlace, posted, dropped };
    using Item = std::variant<NSSecureCoding, NSError>;

    FuzzProvider(std::string type, Item item, Delivery delivery)
        : type_(std::move(type)), item_(std::move(item)), delivery_(delivery) {}

    std::vector<std::string> registeredTypeIdentifiers() const override { return {type_}; }

    void loadItemForTypeIdentifier(const std::string& typeIdentifier, const PropertyListDictionary*,
                                   CompletionHandler handler) override {
        {
            std::lock_guard guard(lock_);
            requests_.push_back(typeIdentifier);
        }
        Item item = NSError{"NSItemProviderErrorDomain", -1000, "No item of that type."};
        if (firstRegisteredTypeConformingTo(typeIdentifier)) {
            item = item_;
        }
        auto deliver = [item = std::move(item), handler = std::move(handler)] {
            if (const auto* error = std::get_if<NSError>(&item)) {
                handler(std::nullopt, *error);
            } else {
                handler(std::get<NSSecureCoding>(item), std::nullopt);
            }
        };
        switch (delivery_) {
            case Delivery::inPlace:
                deliver();
                break;
            case Delivery::posted:
                asio::post(async::generalExecutor(), std::move(deliver));
                break;
            case Delivery::dropped:
                break;
        }
    }

    void loadFileRepresentationForTypeIdentifier(const std::string&,
                                                 FileRepresentationHandler handler) override {
        handler(std::nullopt, NSError{"NSItemProviderErrorDomain", -1000, "No file."});
    }

    std::optional<std::string> suggestedName() const override { return std::nullopt; }

    std::vector<std::string> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

  private:
    std::string type_;
    Item item_;
    Delivery delivery_;
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
};

// The reference trimming: the code points that CharacterSet::whitespacesAndNewlines names, taken
// off both ends of a valid UTF-8 text.
bool isTrimmed(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR || (c >= 0x0A && c <= 0x0D) ||
           c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string referenceTrim(std::string_view text) {
    std::vector<std::pair<std::size_t, UChar32>> points;  // start offset, code point
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        points.emplace_back(static_cast<std::size_t>(start), c);
    }
    std::size_t first = 0;
    while (first < points.size() && isTrimmed(points[first].second)) {
        ++first;
    }
    std::size_t last = points.size();
    while (last > first && isTrimmed(points[last - 1].second)) {
        --last;
    }
    if (first == last) {
        return {};
    }
    const std::size_t begin = points[first].first;
    const std::size_t end = last == points.size() ? text.size() : points[last].first;
    return std::string(text.substr(begin, end - begin));
}

std::string shown(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : std::string("absent");
}

std::string describe(const std::optional<PageInfo>& page) {
    if (!page) {
        return "nothing";
    }
    return "url " + shown(page->url ? std::optional(page->url->absoluteString()) : std::nullopt) +
           ", title " + shown(page->title) + ", selection " + shown(page->selection);
}

// What loadPageInfo must give for the item that the provider delivers.
std::optional<PageInfo> expectedPage(const std::optional<NSSecureCoding>& item) {
    const auto* dictionary = item ? std::get_if<PropertyListDictionary>(&*item) : nullptr;
    if (!dictionary) {
        return std::nullopt;
    }
    const auto entry = dictionary->find(NSExtensionJavaScriptPreprocessingResultsKey);
    if (entry == dictionary->end() || !entry->second.dictionary()) {
        return std::nullopt;
    }
    const auto& results = *entry->second.dictionary();
    const auto text = [&results](std::string_view key) -> const std::string* {
        const auto found = results.find(key);
        return found == results.end() ? nullptr : found->second.string();
    };
    PageInfo page;
    if (const auto* url = text("url")) {
        page.url = URL::URLWithString(*url);
        if (page.url && page.url->absoluteString() != *url) {
            fail("URLWithString changed the page address", *url);
        }
    }
    if (const auto* title = text("title")) {
        page.title = *title;
    }
    if (const auto* selection = text("selection")) {
        if (std::string trimmed = referenceTrim(*selection); !trimmed.empty()) {
            page.selection = std::move(trimmed);
        }
    }
    return page;
}

}  // namespace

// Decodes the bytes into what a provider delivers for "com.apple.property-list" (mostly a
// property-list dictionary of any shape, else another kind of item, an error or no call at all),
// runs ShareItems::loadPageInfo on that provider to its end on the main executor, and checks the
// outcome against the page script's results in the item: one load asked, "url" parsed unchanged,
// "title" as it is, "selection" trimmed and never empty, and nothing without a results
// dictionary. A broken statement prints what broke and aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t mode = input.byte();
    // Low bits: what the provider holds; then how it answers; then whether its type is one that
    // the loader asks for at all.
    std::optional<NSSecureCoding> delivered;
    FuzzProvider::Item item = NSError{"NSItemProviderErrorDomain", -1000, "The page is gone."};
    switch (mode % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
            item = NSSecureCoding(input.dictionary(0));
            break;
        case 4:
            break;
        case 5:
            item = NSSecureCoding(input.text());
            break;
        case 6:
            if (auto url = URL::URLWithString(input.text())) {
                item = NSSecureCoding(std::move(*url));
            } else {
                item = NSSecureCoding(NSUnknownObject{});
            }
            break;
        default:
            item = NSSecureCoding(Data::fromText(input.text()));
            break;
    }
    const auto delivery = static_cast<FuzzProvider::Delivery>((mode >> 3) % 3);
    const bool conforms = ((mode >> 5) & 3) != 3;
    const std::string type =
        conforms ? UTType::propertyList().identifier() : UTType::plainText().identifier();
    if (conforms && delivery != FuzzProvider::Delivery::dropped) {
        if (const auto* object = std::get_if<NSSecureCoding>(&item)) {
            delivered = *object;
        }
    }

    auto provider = std::make_shared<FuzzProvider>(type, item, delivery);
    const auto outcome = fixture::runToEndOnMain(ShareItems::loadPageInfo(provider));
    if (!outcome) {
        fail("loadPageInfo did not finish");
    }
    const std::vector<std::string> asked = provider->requests();
    if (asked.size() != 1 || asked.front() != UTType::propertyList().identifier()) {
        fail("not one load of the property-list type");
    }
    const std::string expected = describe(expectedPage(delivered));
    const std::string actual = describe(*outcome);
    if (actual != expected) {
        fail("loadPageInfo gave " + actual + " instead of " + expected);
    }
    return 0;
}
