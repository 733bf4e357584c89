#pragma once
// The manifest of `--items`: any number of extension items with any providers a share sheet could
// hand over, as JSON.
//
//   {"items": [ITEM, ...]}
//   ITEM      {"contentText": TEXT?, "attachments": [PROVIDER, ...]?}
//   PROVIDER  {"types": [ID, ...], "items": {ID: VALUE, ...}?,
//              "fileRepresentations": {ID: {"path": PATH}, ...}?, "suggestedName": TEXT?}
//   VALUE     one of {"text": S}, {"attributedText": S}, {"url": S}, {"fileURL": PATH},
//             {"dataText": S}, {"dataBase64": S}, {"dictionary": OBJECT}, {"error": S},
//             {"other": true}

#include <Foundation/NSExtensionContext.h>

#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <string_view>

namespace cli {

// The deepest nesting of arrays and objects that a manifest may hold, far past what any share
// needs (a property list inside it may go 256 levels deep, and lies 8 levels down). Anything
// deeper is refused as soon as the parser reaches it, before it costs memory.
inline constexpr std::size_t kDeepestNesting = 512;

// The most values (strings, numbers, arrays, objects ...) that a manifest may hold, more than a
// share of 100,000 text providers needs (six values each). Each costs some hundred bytes once
// read, however few bytes it takes in the text, so a manifest of more is refused as soon as the
// parser reaches the limit: memory stays within what the text's own bytes cost and a constant.
inline constexpr std::size_t kMostValues = 1'000'000;

// The length from which a string of the manifest is decoded apart from the JSON parser, which would
// keep the string's raw text beside the decoded one: a shared text may be large.
inline constexpr std::size_t kLongString = std::size_t{64} << 10;

// How a manifest's addresses are read: as written (a "url" value must parse as it stands), or as
// a browser gives them, each through sharedAddress first: the "url" values, and the "url" among
// the page script's results in a "dictionary" value.
enum class Addresses { asWritten, fromABrowser };

// Whether a manifest may name the machine's files: as a command line may, or not at all, as a
// browser's request may not (a page must never make the share read a file of the machine, nor
// learn whether one exists).
enum class LocalFiles { allowed, refused };

// Under LocalFiles::refused, a provider that would make the share read a local file in any way: a
// file URL, a file representation, a file provider. It is refused before anything of it is read,
// so no file is looked up.
class NamesALocalFile : public std::runtime_error {
  public:
    NamesALocalFile() : std::runtime_error("a browser share cannot name a local file") {}
};

// The extension items that the manifest `text` describes. Relative paths are taken against the
// current folder, and every path must exist. Throws UsageError naming the place of the first
// fault, never the text found there: every key and value of a manifest may be shared content.
// Text that is not JSON is named by line and column: 'manifest: not JSON: parse error at line 1,
// column 17: ...'. A member of an object is named by its key's position in the manifest, counted
// from 1: 'items[0].attachments[1].items[key #2]'. A VALUE whose text is unusable (not a URL, not
// base64, a missing file) is named itself: '....items[key #1]: not a URL'; a member of the wrong
// JSON kind is named down to the member: '....items[key #1].url: not a string'. A dictionary
// VALUE nested more than 256 levels deep is named itself: '....dictionary: nested too deeply'.
// JSON nested deeper than kDeepestNesting is refused as 'manifest: nested more than 512 levels
// deep', JSON of more than kMostValues values as 'manifest: more than 1000000 values', and a NUL
// byte anywhere, which no JSON text holds, by its place: 'manifest: not JSON: a
// NUL byte at byte 5'. Under LocalFiles::refused, throws NamesALocalFile for the first provider
// that names a file. The providers serve one share (StandInItemProvider::Readers::oneShare): each
// entry is handed over at the share's last load of it.
// The JSON is read quickly first (cli/ManifestParser.h), and read again by nlohmann's parser where
// the quick reader is not sure of it, so that the library words every fault; the items and the
// reasons are the same either way. `longString` is kLongString but in tests, which make the
// strings decoded apart short; tests also have the library's parser read the whole manifest, to
// compare.
enum class Parsing { quickFirst, byTheLibrary };
NSExtensionContext::Items readManifest(std::string_view text,
                                       Addresses addresses = Addresses::asWritten,
                                       LocalFiles localFiles = LocalFiles::allowed,
                                       std::size_t longString = kLongString,
                                       Parsing parsing = Parsing::quickFirst);

// The same for the manifest that `input` holds, read only as far as the parser needs: input that
// is not JSON (a device that never ends, say) is refused at its first fault instead of being read
// to its end first. A failed read looks like the end of the input here, so the caller tells it
// apart. Only input that can be taken back to where it stood (a file, not a pipe) is read quickly
// first; the rest goes to the library's parser at once.
NSExtensionContext::Items readManifest(std::istream& input);

}  // namespace cli
