// The program that the removal's memory case of rules_text_bench runs, once per measurement:
//
//   rules_removal_memory CASE remove|keep
//
// It makes the share record of CASE (a text and its links) and, with "remove", takes the links'
// addresses out of the text; with "keep" it stops there. Its peak resident memory, as wait4 gives
// it to the benchmark, is thus the record's alone or the record's with the removal's on top. It
// prints the addresses' total length in bytes. The cases:
// - long: a text of one character and two links of a million varied characters each;
// - many: 100,000 links of about 40 random characters, a tenth of them in a text of notes.

#include "share/ShareItems.h"

#include <Foundation/URL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUnreserved =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";

// A small generator of the same characters each run.
struct Characters {
    std::uint32_t state;
    // One of the first `kinds` characters of kUnreserved.
    char next(std::size_t kinds) {
        state = state * 1103515245 + 12345;
        return kUnreserved[(state >> 16) % kinds];
    }
    // Letters and digits.
    std::string take(std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            out += next(36);
        }
        return out;
    }
};

struct Case {
    std::string text;
    std::vector<std::string> addresses;
};

Case longCase() {
    Case c{"x", {}};
    for (Characters random : {Characters{1}, Characters{2}}) {
        std::string address = "https://example.com/";
        while (address.size() < 1'000'000) {
            address += random.next(kUnreserved.size());
        }
        c.addresses.push_back(std::move(address));
    }
    return c;
}

Case manyCase() {
    Case c;
    Characters random{7};
    for (int i = 0; i < 100'000; ++i) {
        c.addresses.push_back("https://" + random.take(8) + ".com/" + random.take(6) + "/" +
                              random.take(10));
        if (i % 10 == 0) {
            c.text += "note " + std::to_string(i) + " " + c.addresses.back() + " end\n\n";
        }
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rules_removal_memory long|many remove|keep\n");
        return 2;
    }
    const std::string_view which = argv[1];
    const Case c = which == "long" ? longCase() : manyCase();
    ShareItems record;
    std::size_t total = 0;
    for (const auto& address : c.addresses) {
        record.addLink(URL::URLWithString(address).value(), std::nullopt);
        total += address.size();
    }
    record.setText(c.text);
    if (std::string_view(argv[2]) == "remove") {
        record.removeLinksFromText();
    }
    std::printf("%zu\n", total);
    return 0;
}
