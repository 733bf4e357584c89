/*
 * Checks how property lists are turned into JSON, both as one block of data and as a stream of
 * pieces handed to a callback. Tables fix the exact bytes for each option and the exact error for
 * each value without a JSON form. One test compares the output with what nlohmann/json dumps for
 * an equal object. The last test uses the result of dataWithJSONObject as the reference for
 * writeJSONObject, then checks what happens when the callback or the validation stops the writing.
 */
#include <Foundation/NSJSONSerialization.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The share object as the mailbox writer builds it.
PropertyList shareObject() {
    // The keys are given as text, links, folders, while the expected texts below list them as
    // folders, links, text. One title holds quotes and a non-ASCII letter, so escaping and plain
    // pass-through are both covered.
    return PropertyListDictionary{
        {"text", "a/b"},
        {"links", PropertyListArray{PropertyListDictionary{{"url", "https://example.com/a"}},
                                    PropertyListDictionary{{"url", "https://x.org/"},
                                                           {"title", "T \"q\" é"}}}},
        {"folders", std::int64_t{0}},
    };
}

TEST(NSJSONSerialization, WritesJSONText) {
    struct Case {
        std::string name;
        PropertyList object;
        unsigned long options;
        std::string expected;
    };
    // Slashes are escaped unless an option turns that off, in keys as well as in values. Keys sort
    // by byte, so "B" (0x42) comes before "a" (0x61). Integers keep all their digits:
    // 9223372036854775807 would be rounded if it went through a double.
    const std::vector<Case> cases = {
        {"share object, slashes kept", shareObject(), NSJSONWritingWithoutEscapingSlashes,
         R"({"folders":0,"links":[{"url":"https://example.com/a"},)"
         R"({"title":"T \"q\" é","url":"https://x.org/"}],"text":"a/b"})"},
        {"share object, slashes escaped", shareObject(), 0,
         R"({"folders":0,"links":[{"url":"https:\/\/example.com\/a"},)"
         R"({"title":"T \"q\" é","url":"https:\/\/x.org\/"}],"text":"a\/b"})"},
        {"slash in a key", PropertyListDictionary{{"a/b", "c"}}, 0, R"({"a\/b":"c"})"},
        {"nested values",
         PropertyListArray{std::int64_t{-3}, std::numeric_limits<std::int64_t>::max(), true, false,
                           1.5, PropertyListArray{}, PropertyListDictionary{},
                           // An array of one array is spelt with PropertyList: g++ reads a
                           // one-element list of the vector's own type as a list, clang as a copy.
                           PropertyListArray{PropertyList{
                               PropertyListArray{PropertyListDictionary{{"k", "\n\t"}}}}}},
         NSJSONWritingSortedKeys,
         R"([-3,9223372036854775807,true,false,1.5,[],{},[[{"k":"\n\t"}]]])"},
        {"sorted keys", PropertyListDictionary{{"b", true}, {"a", false}, {"B", true}},
         NSJSONWritingSortedKeys, R"({"B":true,"a":false,"b":true})"},
        {"pretty printed", PropertyListDictionary{{"a", PropertyListArray{std::int64_t{1}}}},
         NSJSONWritingPrettyPrinted, "{\n  \"a\": [\n    1\n  ]\n}"},
        {"text fragment", "x/y", NSJSONWritingFragmentsAllowed, R"("x\/y")"},
        {"number fragment", std::int64_t{5}, NSJSONWritingFragmentsAllowed, "5"},
    };
    for (const auto& c : cases) {
        NSError error;
        const auto data = NSJSONSerialization::dataWithJSONObject(c.object, c.options, &error);
        // The data is dereferenced on the next line, so a refusal must end the test here, with the
        // error's own description in the message.
        ASSERT_TRUE(data.has_value()) << c.name << ": " << error.localizedDescription;
        EXPECT_EQ(data->view(), c.expected) << c.name;
    }
}

TEST(NSJSONSerialization, RefusesWhatHasNoJSONForm) {
    struct Case {
        std::string name;
        PropertyList object;
        unsigned long options;
        std::string reason;
    };
    // C3 opens a two-byte sequence, but 28 is "(" and not a continuation byte.
    const std::string invalid = "ok \xC3\x28";
    // The last row shows that allowing fragments lifts the rule about the top level and nothing
    // else: the text is still checked for valid UTF-8.
    const std::vector<Case> cases = {
        {"invalid UTF-8 text", PropertyListArray{"fine", invalid}, 0, "a text is not valid UTF-8"},
        {"invalid UTF-8 key", PropertyListDictionary{{invalid, "v"}}, 0,
         "a key is not valid UTF-8"},
        {"data", PropertyListDictionary{{"d", Data::fromText("bytes")}}, 0,
         "data has no JSON form"},
        {"not a number", PropertyListArray{std::nan("")}, 0, "a number is not finite"},
        {"infinity", PropertyListArray{-std::numeric_limits<double>::infinity()}, 0,
         "a number is not finite"},
        {"text fragment", "x", 0, "the top level is neither an array nor a dictionary"},
        {"number fragment", 1.0, NSJSONWritingPrettyPrinted,
         "the top level is neither an array nor a dictionary"},
        {"invalid text as an allowed fragment", invalid, NSJSONWritingFragmentsAllowed,
         "a text is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        // A new error for each row keeps the values of an earlier refusal from satisfying the
        // checks.
        NSError error;
        EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(c.object, c.options, &error))
            << c.name;
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain") << c.name;
        EXPECT_EQ(error.code, 3851) << c.name;
        EXPECT_EQ(error.localizedDescription,
                  "The value could not be written as JSON: " + c.reason + ".")
            << c.name;
        // The error argument may be left out, and the refusal is then told by the empty result
        // alone.
        EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(c.object, c.options)) << c.name;
    }
}

// The share file's bytes were nlohmann/json's own before the writer wrote them itself: every
// escape, number and layout must stay as it was.
TEST(NSJSONSerialization, WritesWhatNlohmannJSONWrote) {
    std::string everyASCII;
    // The loop starts at 0 and appends single characters, so NUL becomes part of the text, which
    // then serves as both key and value.
    for (int c = 0; c < 0x80; ++c) {
        everyASCII += static_cast<char>(c);
    }
    // The numbers are picked for their spelling: -0.0 must keep its sign, 3.0 must stay distinct
    // from an integer, and 5e-324 is the smallest positive double.
    const PropertyList object = PropertyListDictionary{
        {everyASCII, everyASCII},
        {"numbers", PropertyListArray{0.1, 3.0, -0.0, 1e300, 5e-324, std::int64_t{-1},
                                      std::numeric_limits<std::int64_t>::min()}},
        {"text", "é 日本 \xF0\x9F\x98\x80 \x7F\u2028 a/b"},
        {"nested", PropertyListArray{PropertyListDictionary{},
                                     PropertyListDictionary{{"k", PropertyListArray{}}}, true}},
    };
    // nlohmann/json reads a braced list as an object when each element is a pair that starts with
    // a string, and as an array otherwise. Empty containers therefore need object() and array()
    // spelt out.
    const nlohmann::json expected = {
        {everyASCII, everyASCII},
        {"numbers", {0.1, 3.0, -0.0, 1e300, 5e-324, -1, std::numeric_limits<std::int64_t>::min()}},
        {"text", "é 日本 \xF0\x9F\x98\x80 \x7F\u2028 a/b"},
        {"nested", {nlohmann::json::object(), {{"k", nlohmann::json::array()}}, true}},
    };
    // dump(-1) gives the compact form and dump(2) an indent of two spaces, which has to match the
    // pretty-printed layout. Slashes stay unescaped in both rounds because nlohmann/json does not
    // escape them.
    for (const int indent : {-1, 2}) {
        const auto data = NSJSONSerialization::dataWithJSONObject(
            object,
            NSJSONWritingWithoutEscapingSlashes | (indent > 0 ? NSJSONWritingPrettyPrinted : 0UL));
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->view(), expected.dump(indent)) << "indent " << indent;
    }
}

TEST(NSJSONSerialization, WritesToAnOutputInBoundedPieces) {
    // A long text with escapes on both sides of the buffer's edge.
    std::string text(300'000, 'x');
    // Quotes land at 0, 65535, 131070, 196605 and 262140. Each is written as two bytes, so the
    // output drifts by one byte against the text after every quote.
    for (std::size_t i = 0; i < text.size(); i += 65'535) {
        text[i] = '"';
    }
    const PropertyList object =
        PropertyListDictionary{{"text", text}, {"links", PropertyListArray{}}};
    const auto whole = NSJSONSerialization::dataWithJSONObject(object, 0);
    ASSERT_TRUE(whole.has_value());

    std::string written;
    std::size_t largest = 0;
    int pieces = 0;
    ASSERT_TRUE(NSJSONSerialization::writeJSONObject(
        object,
        [&](std::string_view piece) {
            written.append(piece);
            // The largest piece is tracked to show that the long text is not handed over in one
            // go: it must stay below 300,000 bytes.
            largest = std::max(largest, piece.size());
            ++pieces;
            return true;
        },
        0));
    EXPECT_EQ(written, whole->view());
    EXPECT_GT(pieces, 1);
    EXPECT_LT(largest, text.size());

    // An output that refuses stops the writing there, and the error is its own to give.
    NSError error{"untouched", 1, "untouched"};
    int calls = 0;
    // The callback accepts the first piece (1 < 2) and refuses the second, so a count of exactly 2
    // proves that nothing more was offered after the refusal.
    EXPECT_FALSE(NSJSONSerialization::writeJSONObject(
        object, [&](std::string_view) { return ++calls < 2; }, 0, &error));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error.domain, "untouched");

    // A refused object is refused before anything is written.
    calls = 0;
    // This callback would accept whatever it got, so a count of 0 means that it was not called.
    // The bad text stands behind 200,000 valid bytes, which a writer that validated as it went
    // could have handed over before reaching it.
    EXPECT_FALSE(NSJSONSerialization::writeJSONObject(
        PropertyListArray{std::string(200'000, 'a'), "\xFF"},
        [&](std::string_view) { return ++calls > 0; }, 0, &error));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(error.localizedDescription,
              "The value could not be written as JSON: a text is not valid UTF-8.");
}

}  // namespace
