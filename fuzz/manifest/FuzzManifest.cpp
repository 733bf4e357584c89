// The fuzz target of jotflare-share's manifest reader. libFuzzer calls the entry at the end with
// each input; the tests replay the corpus (fuzz/corpus/manifest) through the same entry. The fuzz
// stage of tools/dev runs it with the options below.
//
// libFuzzer options: -max_len=4096 -timeout=10 -dict=fuzz/manifest/manifest.dict

#include "fuzz/Fuzzing.h"

#include "cli/Manifest.h"
#include "cli/StandInItemProvider.h"
#include "cli/UsageError.h"
#include "tests/cli/Describe.h"

#include <Foundation/NSExtensionItem.h>
#include <Foundation/String.h>
#include <Foundation/URL.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

namespace {

[[noreturn]] void fail(const std::string& what, std::string_view detail = {}) {
    fuzzing::fail("manifest", what, detail);
}

void requireText(std::string_view text, const std::string& what) {
    if (!isValidUTF8(text)) {
        fail(what + " is not UTF-8", text);
    }
}

// A refusal's reason follows "jotflare-share: " on one line of the terminal. It names the place of
// the fault, and never a text of the manifest, which may be shared content: a reason is made of
// the manifest's own key names, indices, key positions, line and column numbers and a fixed
// problem. Only the parser's own description of text that is not JSON is free-form, and it must
// not show what the parser last read.
void checkReason(const std::string& reason, bool isJSON) {
    requireText(reason, "the reason");
    for (const char c : reason) {
        if (static_cast<unsigned char>(c) < 0x20) {
            fail("the reason holds a control character", reason);
        }
    }
    static const std::regex notJSON(
        "manifest: not JSON: (parse error at line [1-9][0-9]*, column [0-9]+: .+|number overflow "
        "at byte [1-9][0-9]*|a NUL byte at byte [1-9][0-9]*)");
    // JSON past the reader's limits, refused before it is built.
    static const std::regex pastALimit(
        "manifest: (nested more than 512 levels deep|more than 1000000 values)");
    if (std::regex_match(reason, pastALimit)) {
        return;
    }
    static const std::regex placed(
        "(manifest|items)(\\.(items|attachments|contentText|types|fileRepresentations|"
        "suggestedName|"
        "path|text|attributedText|url|fileURL|dataText|dataBase64|dictionary|error|other)|"
        "\\[[0-9]+\\]|\\[key #[1-9][0-9]*\\])*: (not an object|not an array|not a string|"
        "unknown key #[1-9][0-9]*|missing \"(items|types|path)\"|no value kind|"
        "more than one value kind|unknown value kind|not true|not a URL|not valid base64|"
        "no such file or folder|nested too deeply|integer too large for a property list|"
        "null is not a property-list value)");
    if (std::regex_match(reason, notJSON)) {
        if (isJSON) {
            fail("JSON refused as not JSON", reason);
        }
        if (reason.find("last read") != std::string::npos) {
            fail("the reason shows what the parser last read", reason);
        }
        return;
    }
    if (!std::regex_match(reason, placed)) {
        fail("the reason is not a place and a problem", reason);
    }
    if (!isJSON) {
        fail("text that is not JSON refused for another reason", reason);
    }
}

void checkPropertyList(const PropertyList& value) {
    std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                requireText(v, "a property-list string");
            } else if constexpr (std::is_same_v<T, PropertyListArray>) {
                for (const auto& element : v) {
                    checkPropertyList(element);
                }
            } else if constexpr (std::is_same_v<T, PropertyListDictionary>) {
                for (const auto& [key, element] : v) {
                    requireText(key, "a property-list key");
                    checkPropertyList(element);
                }
            }
        },
        value.value());
}

void checkItem(const cli::StandInItemProvider::Item& item) {
    if (const auto* error = std::get_if<NSError>(&item)) {
        requireText(error->localizedDescription, "an error's description");
        return;
    }
    std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                requireText(v, "a text item");
            } else if constexpr (std::is_same_v<T, NSAttributedString>) {
                requireText(v.string, "an attributed text item");
            } else if constexpr (std::is_same_v<T, PropertyListDictionary>) {
                checkPropertyList(PropertyList(v));
            } else if constexpr (std::is_same_v<T, URL>) {
                const auto again = URL::URLWithString(v.absoluteString());
                if (!again || !(*again == v)) {
                    fail("a URL item does not read back", v.absoluteString());
                }
            }
        },
        std::get<NSSecureCoding>(item));
}

void checkProvider(const std::shared_ptr<NSItemProvider>& attachment) {
    const auto* provider = dynamic_cast<const cli::StandInItemProvider*>(attachment.get());
    if (!provider) {
        fail("an attachment is not a stand-in provider");
    }
    for (const auto& type : provider->registeredTypeIdentifiers()) {
        requireText(type, "a type identifier");
    }
    for (const auto& [type, item] : provider->items()) {
        requireText(type, "an item's type identifier");
        checkItem(item);
    }
    for (const auto& [type, path] : provider->fileRepresentations()) {
        requireText(type, "a file representation's type identifier");
        std::error_code error;
        if (!path.starts_with('/') ||
            !std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            fail("a file representation's path is not absolute or does not exist", path);
        }
    }
    if (const auto name = provider->suggestedName()) {
        requireText(*name, "a suggested name");
    }
}

void checkItems(const NSExtensionContext::Items& items) {
    for (const auto& object : items) {
        const auto* item = dynamic_cast<const NSExtensionItem*>(object.get());
        if (!item) {
            fail("an input item is not an extension item");
        }
        if (const auto& content = item->attributedContentText()) {
            requireText(content->string, "a content text");
        }
        if (const auto& attachments = item->attachments()) {
            for (const auto& attachment : *attachments) {
                checkProvider(attachment);
            }
        }
    }
}

// The items described, or the reason that the text is refused with.
std::string outcome(std::string_view text, std::size_t longString,
                    cli::Parsing parsing = cli::Parsing::quickFirst) {
    try {
        std::string lines;
        for (const auto& object : cli::readManifest(
                 text, cli::Addresses::asWritten, cli::LocalFiles::allowed, longString, parsing)) {
            if (const auto* item = dynamic_cast<const NSExtensionItem*>(object.get())) {
                for (const auto& line : describe::extensionItem(*item)) {
                    lines += line + "\n";
                }
            }
        }
        return lines;
    } catch (const cli::UsageError& error) {
        return error.what();
    }
}

}  // namespace

// Reads the bytes as manifest text with cli::readManifest. The reader must either refuse it with a
// cli::UsageError, whose reason is one line of UTF-8 that names a place and shows no text of the
// manifest, and "not JSON" exactly when the text is not JSON; or give extension items whose every
// text is UTF-8 and whose every path exists. Any other exception, or a broken statement, prints
// what broke and aborts. Read again with every string decoded apart from the parser, and read by
// nlohmann's parser alone rather than quickly first, it must come out the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The reference for what counts as JSON: the same library, asked without building anything.
    // It takes a NUL byte for the end of the text, which no JSON text holds.
    const bool isJSON = nlohmann::json::accept(text.begin(), text.end()) &&
                        text.find('\0') == std::string_view::npos;
    NSExtensionContext::Items items;
    try {
        items = cli::readManifest(text);
    } catch (const cli::UsageError& error) {
        checkReason(error.what(), isJSON);
        if (outcome(text, 1) != error.what()) {
            fail("a string decoded apart from the parser is refused otherwise", text);
        }
        if (outcome(text, cli::kLongString, cli::Parsing::byTheLibrary) != error.what()) {
            fail("the library's parser alone refuses it otherwise", text);
        }
        return 0;
    } catch (const std::exception& error) {
        fail("an exception other than UsageError escaped", error.what());
    } catch (...) {
        fail("something that is not an exception escaped");
    }
    if (!isJSON) {
        fail("text that is not JSON accepted", text);
    }
    checkItems(items);
    // Its strings, decoded apart from the parser from their first byte on, read the same as the
    // parser reads them (the inputs are far shorter than a long string).
    const std::string described = outcome(text, cli::kLongString);
    if (outcome(text, 1) != described) {
        fail("a string decoded apart from the parser reads otherwise", text);
    }
    if (outcome(text, cli::kLongString, cli::Parsing::byTheLibrary) != described ||
        outcome(text, 1, cli::Parsing::byTheLibrary) != described) {
        fail("the library's parser alone reads it otherwise", text);
    }
    return 0;
}
