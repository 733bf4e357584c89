#pragma once
// The shares that several benchmarks measure, made alike for each: a large text holding the
// addresses of its links, and a share of many small texts and links; and their manifests.

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

// The number of links of a large text's share.
constexpr int kTextLinks = 1000;

// The address of link `i` of a large text's share.
std::string pageAddress(int i);

enum class TextKind {
    ascii,
    // Already NFC: accented Latin, Greek, Cyrillic, CJK, emoji; a quarter of the addresses right
    // after a non-ASCII character.
    mixed,
};

// `mib` MiB of paragraphs of words, with the address of each of the kTextLinks links once, spread
// evenly.
std::string largeText(TextKind kind, std::size_t mib);

// A manifest of one item: a text provider holding `text`, then one link provider for each of the
// kTextLinks addresses.
std::string textAndLinksManifest(std::string_view text);

// Text `i` of a share of many providers: distinct texts of 40 to 70 bytes, none containing
// another; a quarter hold the address of a link of the share ("note 00017 about
// https://example.com/notes/00017"), another quarter an address that is no link.
std::string noteText(int i);
// Link `i` of such a share: every fourth is the address inside a text.
std::string noteLink(int i);

// A manifest of one extension item whose attachments alternate noteText and noteLink: text 0,
// link 0, text 1, ... for `n` providers in all; only the texts or only the links when told.
std::string notesManifest(int n, bool texts = true, bool links = true);

// `text` as a JSON string.
std::string jsonString(std::string_view text);

}  // namespace bench
