/*
 * Checks text and identifier primitives: the printed form of fresh UUIDs, UTF-8 validation,
 * ASCII-only case folding and type conformance of item providers. Apart from the UUID test, each
 * test walks a table of inputs with expected answers and names the failing row in its message. The
 * very long UTF-8 texts share one anonymous mapping, which each row alters and then restores.
 * Conformance is asked of the NSItemProvider base class through a stub subclass that supplies
 * nothing but a list of registered types.
 */
#include <Foundation/NSItemProvider.h>
#include <Foundation/String.h>
#include <Foundation/UUID.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(UUID, IsAFreshVersion4IdentifierInItsTextForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = UUID().uuidString();
        // The length has to hold before the fixed indexes below are read, so a mismatch ends the
        // test here. 32 hex digits and 4 dashes make 36.
        ASSERT_EQ(text.size(), 36u) << text;
        for (std::size_t at : {8u, 13u, 18u, 23u}) {
            EXPECT_EQ(text[at], '-') << text;
        }
        // The first digit of the third group holds the version, which is 4 for a random UUID.
        EXPECT_EQ(text[14], '4') << text;
        // The first digit of the fourth group starts with the variant bits 10, which leaves 8, 9,
        // A or B.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(IsValidUTF8, AcceptsWellFormedTextOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The row with a NUL passes its length of 10, since a plain literal would end at the NUL.
    // Refused rows include sequences that decode to a forbidden value: ED A0 80 would be U+D800,
    // F4 90 80 80 would be U+110000, and E0 9F BF would spell U+07FF in three bytes where two are
    // enough.
    const std::vector<Case> cases = {
        {"", true},
        {"plain ASCII", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {std::string("nul\0inside", 10), true},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xFF", false},
        {"ok then \x80", false},  // a stray continuation byte
        // The edges of each lead byte's range for the byte after it.
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 "
         "\xF4\x8F\xBF\xBF",
         true},
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82\x28", false},  // a third byte that continues nothing
        {"\xF0\x9F\x98", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

// Texts past 2^31 bytes, laid over pages that are zero until written, so that they cost no
// memory: NUL is valid UTF-8, and each case writes a few bytes somewhere in the text.
TEST(IsValidUTF8, ChecksTextsOfAnyLength) {
    constexpr std::size_t kLength = (std::size_t{1} << 31) + 64;
    void* pages = mmap(nullptr, kLength, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* text = static_cast<char*>(pages);
    struct Case {
        std::string name;
        std::size_t at;
        std::string bytes;
        bool valid;
    };
    // The first row puts C3 at offset 2^31 - 1 and A9 at 2^31, so the character is whole only if
    // the check carries on over that edge.
    const std::vector<Case> cases = {
        {"a character across the 2^31st byte", (std::size_t{1} << 31) - 1, "\xC3\xA9", true},
        {"an invalid byte past 2^31", (std::size_t{1} << 31) + 10, "\xFF", false},
        {"cut short at the very end", kLength - 1, "\xC3", false},
    };
    for (const auto& c : cases) {
        std::memcpy(text + c.at, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(isValidUTF8(std::string_view(text, kLength)), c.valid) << c.name;
        // Zeroing the bytes again gives the next row a text of NULs, so a leftover FF cannot
        // decide its answer.
        std::memset(text + c.at, 0, c.bytes.size());
    }
    munmap(pages, kLength);
}

TEST(EqualsIgnoringASCIICase, FoldsOnlyAToZ) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // "@" and "[" sit just outside A to Z and differ from "`" and "{" by 0x20, the same distance
    // as between the cases of a letter. A fold that flipped that bit without a range check would
    // call them equal.
    const std::vector<Case> cases = {
        {"FILE", "file", true},
        {"Https", "https", true},
        {"http", "https", false},
        {"", "", true},
        {"@", "`", false},
        {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII, not folded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoringASCIICase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

// A provider that only registers types, to ask the conformance question of the base class.
struct TypesOnly final : NSItemProvider {
    explicit TypesOnly(std::vector<std::string> t) : types(std::move(t)) {}
    std::vector<std::string> registeredTypeIdentifiers() const override { return types; }
    // Both load methods drop their handler without calling it, so this stub suits only questions
    // that need the registered types.
    void loadItemForTypeIdentifier(const std::string&, const PropertyListDictionary*,
                                   CompletionHandler) override {}
    void loadFileRepresentationForTypeIdentifier(const std::string&,
                                                 FileRepresentationHandler) override {}
    std::optional<std::string> suggestedName() const override { return std::nullopt; }
    std::vector<std::string> types;
};

TEST(NSItemProvider, HasAnItemWhenARegisteredTypeConformsToTheAskedOne) {
    struct Case {
        std::vector<std::string> registered;
        std::string asked;
        bool expected;
    };
    // Conformance runs one way: a file URL is a URL, but a URL need not be a file URL. One
    // matching type in the list is enough. An undeclared type conforms to itself and not to
    // public.data, while a "dyn." type does conform to public.data.
    const std::vector<Case> cases = {
        {{"public.file-url"}, "public.url", true},
        {{"public.file-url"}, "public.file-url", true},
        {{"public.url"}, "public.file-url", false},
        {{"com.adobe.pdf", "public.file-url"}, "public.data", true},
        {{"public.utf8-plain-text"}, "public.plain-text", true},
        {{"public.plain-text"}, "public.utf8-plain-text", false},
        {{"PUBLIC.URL"}, "public.url", true},
        {{"com.example.undeclared"}, "com.example.undeclared", true},
        {{"com.example.undeclared"}, "public.data", false},
        {{}, "public.item", false},
        {{"dyn.ext.xyz"}, "public.data", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypesOnly(c.registered).hasItemConformingToTypeIdentifier(c.asked), c.expected)
            << testing::PrintToString(c.registered) << " asked " << c.asked;
    }
}

}  // namespace
