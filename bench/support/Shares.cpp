/*
 * Builds the benchmark shares in memory from fixed words and indexes, so the same arguments give
 * the same bytes. For the large text, largeText and textAndLinksManifest both take their addresses
 * from pageAddress, so the text and the link providers agree. For the many small notes,
 * notesManifest pairs noteText and noteLink by index. Both manifests are joined by hand and pass
 * their variable strings through jsonString.
 */
#include "bench/support/Shares.h"

#include <cstdio>
#include <vector>

namespace bench {

std::string pageAddress(int i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    return std::string("https://example.com/page/") + number;
}

std::string largeText(TextKind kind, std::size_t mib) {
    static const std::vector<std::string> asciiWords = {
        "the",  "quick", "brown", "fox",    "jumps", "over", "a",     "lazy",  "dog",
        "note", "share", "with",  "links",  "and",   "text", "about", "what",  "we",
        "read", "today", "while", "coffee", "went",  "cold", "again", "(see)", "later,",
    };
    static const std::vector<std::string> mixedWords = {
        "caf\u00E9",
        "na\u00EFve",
        "Stra\u00DFe",
        "\u00FCber",
        "\u0395\u03BB\u03BB\u03AC\u03B4\u03B1",
        "\u043C\u0438\u0440",
        "\u0434\u043E\u043C",
        "\u65E5\u672C\u8A9E",
        "\u6587\u7AE0",
        "\u4E2D\u6587",
        "\U0001F600",
        "\U0001F44D\U0001F3FD",
        "the",
        "note",
        "and",
        "text",
        "\u00E0 la",
        "fa\u00E7ade",
        "\u0161kola",
        "\u00C5ngstr\u00F6m",
    };
    const auto& words = kind == TextKind::ascii ? asciiWords : mixedWords;
    const std::size_t size = mib << 20;
    // For 1 MiB this is 1048576 / 1000 = 1048 bytes: link 3 is due once the text holds 3144 bytes,
    // and the last, 999, at 1046952, before the loop ends.
    const std::size_t spacing = size / kTextLinks;
    std::string text;
    text.reserve(size + 4096);
    std::size_t word = 0;
    std::size_t lineLength = 0;
    int nextLink = 0;
    while (text.size() < size) {
        if (nextLink < kTextLinks && text.size() >= static_cast<std::size_t>(nextLink) * spacing) {
            // In the mixed text, every fourth address follows a non-ASCII character directly.
            text += kind == TextKind::mixed && nextLink % 4 == 0 ? "\u2192" : " ";
            text += pageAddress(nextLink++);
            text += ' ';
        }
        // Steps by 7, and by one more every 13 words, so that the order does not simply cycle: in
        // the 27 ASCII words, word 12 takes index 84 % 27 = 3 and word 13 takes 92 % 27 = 11, not
        // 10.
        text += words[(word * 7 + word / 13) % words.size()];
        ++word;
        // A word counts as 8 whatever its real length, and a link counts nothing: the ninth word
        // brings 72, which ends the line.
        lineLength += 8;
        if (lineLength > 70) {
            text += word % 9 == 0 ? "\n\n" : "\n";
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

std::string textAndLinksManifest(std::string_view text) {
    std::string json = R"({"items": [{"attachments": [{"types": ["public.plain-text"], "items": )";
    json += R"({"public.plain-text": {"text": )" + jsonString(text) + "}}}";
    for (int i = 0; i < kTextLinks; ++i) {
        json += R"(, {"types": ["public.url"], "items": {"public.url": {"url": )" +
                jsonString(pageAddress(i)) + "}}}";
    }
    return json + "]}]}\n";
}

namespace {

// The fixed width keeps one number from beginning another: 00001 is no prefix of 00010, as 1 is of
// 10.
std::string number(int i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", i);
    return digits;
}

// Used by both noteText and noteLink, so that at every fourth index the link equals the address
// inside the text.
std::string sharedAddress(int i) {
    return "https://example.com/notes/" + number(i);
}

}  // namespace

std::string noteText(int i) {
    switch (i % 4) {
        case 0:
            return "note " + number(i) + " about " + sharedAddress(i);
        case 1:
            return "note " + number(i) + " to read later: https://example.net/read/" + number(i) +
                   " (long)";
        case 2:
            return "note " + number(i) + ": coffee, bread and the list for the week";
        default:
            return "note " + number(i) + "\nsecond line of a note of two lines";
    }
}

std::string noteLink(int i) {
    return i % 4 == 0 ? sharedAddress(i) : "https://example.org/item/" + number(i);
}

std::string notesManifest(int n, bool texts, bool links) {
    std::string json = "{\"items\": [{\"attachments\": [";
    bool first = true;
    const auto add = [&](const std::string& provider) {
        json += first ? "\n" : ",\n";
        json += provider;
        first = false;
    };
    // Each index makes one text and link pair: n = 10 runs i from 0 to 4, and gives five providers
    // when only one kind is wanted.
    for (int i = 0; i < n / 2; ++i) {
        if (texts) {
            add(R"({"types": ["public.plain-text"], "items": {"public.plain-text": {"text": )" +
                jsonString(noteText(i)) + "}}}");
        }
        if (links) {
            add(R"({"types": ["public.url"], "items": {"public.url": {"url": )" +
                jsonString(noteLink(i)) + "}}}");
        }
    }
    return json + "\n]}]}";
}

std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace bench
