#include "cli/Manifest.h"
#include "cli/ManifestParser.h"
#include "cli/UsageError.h"

#include "tests/cli/Describe.h"
#include "tests/support/Fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class ManifestTest : public testing::Test {
  protected:
    ManifestTest() {
        fixture::writeFile(folder / "page.pdf", "%PDF");
        std::filesystem::create_directory(folder / "Photos");
    }

    // Every item of the manifest, described; each item's lines follow the one before's.
    std::vector<std::string> read(const std::string& manifest) {
        std::vector<std::string> lines;
        for (const auto& object : cli::readManifest(manifest)) {
            const auto item = std::dynamic_pointer_cast<NSExtensionItem>(object);
            if (!item) {
                lines.push_back("<not an extension item>");
                continue;
            }
            for (auto& line : describe::extensionItem(*item)) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }

    // Every item of the manifest, described, or the reason that it is refused with, reading
    // strings of `longString` bytes and more apart from the JSON parser.
    std::string outcome(const std::string& manifest, std::size_t longString = cli::kLongString,
                        cli::Parsing parsing = cli::Parsing::quickFirst) {
        return outcomeOf([&] {
            return cli::readManifest(manifest, cli::Addresses::asWritten, cli::LocalFiles::allowed,
                                     longString, parsing);
        });
    }

    // The same for the manifest read from a stream that can be read again, as a file can.
    std::string outcomeOfStream(const std::string& manifest) {
        std::istringstream stream(manifest);
        return outcomeOf([&] { return cli::readManifest(stream); });
    }

    template <class Read>
    std::string outcomeOf(Read read) {
        try {
            std::string lines;
            for (const auto& object : read()) {
                for (const auto& line :
                     describe::extensionItem(*std::dynamic_pointer_cast<NSExtensionItem>(object))) {
                    lines += line + "\n";
                }
            }
            return lines;
        } catch (const cli::UsageError& error) {
            return error.what();
        }
    }

    // The reason that the manifest is refused with, or "accepted".
    std::string refusal(const std::string& manifest) {
        try {
            cli::readManifest(manifest);
            return "accepted";
        } catch (const cli::UsageError& error) {
            return error.what();
        }
    }

    fixture::TemporaryFolder folder;
    fixture::CurrentFolder current{folder.path()};
    std::string dir = folder.path().string();
};

// Wraps one provider's JSON into a manifest of one item.
std::string withProvider(const std::string& provider) {
    return R"({"items": [{"attachments": [)" + provider + "]}]}";
}

TEST_F(ManifestTest, MapsEveryValueKindToItsPlatformObject) {
    struct Case {
        std::string manifest;
        std::vector<std::string> expected;  // "$DIR" stands for the fixture folder
    };
    const std::vector<Case> cases = {
        {R"({"items": []})", {}},
        // An absent "attachments" is an item without attachments; an empty one has an empty list.
        {R"({"items": [{"contentText": "From the list"}, {"attachments": []}]})",
         {"content: \"From the list\"", "attachments: none", "content: none"}},
        {withProvider(R"({"types": ["t"], "items": {
              "a": {"text": "plain"}, "b": {"attributedText": "styled"},
              "c": {"url": "https://example.com/x?y#z"}, "d": {"fileURL": "page.pdf"},
              "e": {"dataText": "bytes"}, "f": {"dataBase64": "aGk/Pz4+"}, "g": {"dataBase64": ""},
              "h": {"error": "The page is gone."}, "i": {"other": true}}})"),
         {"content: none",
          "[t] a: text \"plain\"; b: attributedText \"styled\"; c: url https://example.com/x?y#z; "
          "d: url file://$DIR/page.pdf; e: data \"bytes\"; f: data \"hi?\?>>\"; g: data \"\"; h: "
          "error \"The page is gone.\"; i: other"}},
        // JSON values become the matching property-list values; integers stay integers.
        {withProvider(R"({"types": ["com.apple.property-list"], "items": {"com.apple.property-list":
              {"dictionary": {"s": "x", "i": -3, "big": 9223372036854775807, "f": 1.5,
                              "b": false, "a": [1, [true]], "o": {"k": {}}}}}})"),
         {"content: none",
          "[com.apple.property-list] com.apple.property-list: dictionary "
          R"({"a":[1,[true]],"b":false,"big":9223372036854775807,"f":1.5,"i":-3,"o":{"k":{}},)"
          R"("s":"x"})"}},
        {withProvider(R"({"types": ["com.adobe.pdf", "public.folder"], "fileRepresentations": {
              "com.adobe.pdf": {"path": "./page.pdf"}, "public.folder": {"path": "Photos/"}},
              "suggestedName": "Page"})"),
         {"content: none",
          "[com.adobe.pdf, public.folder] file com.adobe.pdf: $DIR/page.pdf; file public.folder: "
          "$DIR/Photos; name \"Page\""}},
        {withProvider(R"({"types": ["public.folder"], "items": {
              "public.folder": {"fileURL": "Photos"}}})"),
         {"content: none", "[public.folder] public.folder: url file://$DIR/Photos/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        std::vector<std::string> expected;
        for (const auto& e : c.expected) {
            expected.push_back(describe::in(e, dir));
        }
        EXPECT_EQ(read(c.manifest), expected);
    }
}

TEST_F(ManifestTest, RefusesABadManifestNamingThePlace) {
    struct Case {
        std::string manifest;
        std::string reason;
    };
    const std::string p = "items[0].attachments[0]";
    const std::string value = p + ".items[key #1]";
    const auto item = [](const std::string& json) {
        return withProvider(R"({"types": ["t"], "items": {"t": )" + json + "}}");
    };
    const std::vector<Case> cases = {
        {"[]", "manifest: not an object"},
        {"{}", "manifest: missing \"items\""},
        {R"({"items": [], "version": 1})", "manifest: unknown key #2"},
        {R"({"items": {}})", "items: not an array"},
        {R"({"items": [5]})", "items[0]: not an object"},
        {R"({"items": [{"attachment": []}]})", "items[0]: unknown key #1"},
        {R"({"items": [{"contentText": null}]})", "items[0].contentText: not a string"},
        {R"({"items": [{"attachments": {}}]})", "items[0].attachments: not an array"},
        {withProvider("[]"), p + ": not an object"},
        {withProvider("{}"), p + ": missing \"types\""},
        {withProvider(R"({"types": "public.url"})"), p + ".types: not an array"},
        {withProvider(R"({"types": ["a", 1]})"), p + ".types[1]: not a string"},
        {withProvider(R"({"types": [], "suggestedName": 1})"), p + ".suggestedName: not a string"},
        {withProvider(R"({"types": [], "item": {}})"), p + ": unknown key #2"},
        {withProvider(R"({"types": [], "items": []})"), p + ".items: not an object"},
        {item(R"("text")"), value + ": not an object"},
        {item("{}"), value + ": no value kind"},
        {item(R"({"text": "a", "url": "b"})"), value + ": more than one value kind"},
        {item(R"({"string": "a"})"), value + ": unknown value kind"},
        {item(R"({"text": 5})"), value + ".text: not a string"},
        {item(R"({"url": "two words"})"), value + ": not a URL"},
        {item(R"({"url": ""})"), value + ": not a URL"},
        {item(R"({"dataBase64": "aGk"})"), value + ": not valid base64"},
        {item(R"({"dataBase64": "a=k="})"), value + ": not valid base64"},
        {item(R"({"dataBase64": "aGk*"})"), value + ": not valid base64"},
        {item(R"({"fileURL": "missing.pdf"})"), value + ": no such file or folder"},
        {item(R"({"other": false})"), value + ".other: not true"},
        {item(R"({"dictionary": [1]})"), value + ".dictionary: not an object"},
        {item(R"({"dictionary": {"a": [1, null]}})"),
         value + ".dictionary[key #1][1]: null is not a property-list value"},
        {item(R"({"dictionary": {"n": 18446744073709551615}})"),
         value + ".dictionary[key #1]: integer too large for a property list"},
        {withProvider(R"({"types": [], "fileRepresentations": {"t": "page.pdf"}})"),
         p + ".fileRepresentations[key #1]: not an object"},
        {withProvider(R"({"types": [], "fileRepresentations": {"t": {}}})"),
         p + ".fileRepresentations[key #1]: missing \"path\""},
        {withProvider(R"({"types": [], "fileRepresentations": {"t": {"path": "gone.pdf"}}})"),
         p + ".fileRepresentations[key #1].path: no such file or folder"},
        // Places name the faulty attachment among good ones, and a key by its position in the
        // manifest, which is not its place in the keys' sorted order.
        {R"({"items": [{}, {"attachments": [{"types": []}, {"types": [], "items": {"z":
              {"text": "fine"}, "a\"\n": {"url": "%"}}}]}]})",
         "items[1].attachments[1].items[key #2]: not a URL"},
        // Of a key given twice, the later value counts, at its own position.
        {item(R"({"text": "fine"}, "u": {"text": 1}, "t": {"url": "%"})"),
         value.substr(0, value.size() - 2) + "3]: not a URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(refusal(c.manifest), c.reason);
    }
}

// nlohmann's parser refuses ill-formed UTF-8 and lone surrogates itself, before any text reaches
// the UTF-8 check; the reason stays valid UTF-8 and on one line either way.
TEST_F(ManifestTest, RefusesTextThatIsNotJSONOrNotUTF8) {
    struct Case {
        std::string manifest;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"{\"items\": [{\"contentText\": \"caf\xC3\"}]}",
         "manifest: not JSON: parse error at line 1, column 33: syntax error while parsing value - "
         "invalid string: ill-formed UTF-8 byte"},
        {R"({"items": [{"contentText": "\ud800"}]})",
         "manifest: not JSON: parse error at line 1, column 35: syntax error while parsing value - "
         "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"{\"items\": [{\"\xFF\": 1}]}",
         "manifest: not JSON: parse error at line 1, column 14: syntax error while parsing object "
         "key - invalid string: ill-formed UTF-8 byte; expected string literal"},
        {R"({"items": [] } x)",
         "manifest: not JSON: parse error at line 1, column 16: syntax error while parsing value - "
         "invalid literal; expected end of input"},
        // The parser would take a NUL byte for the end of the input.
        {std::string(R"({"items": []})"
                     "\0junk",
                     18),
         "manifest: not JSON: a NUL byte at byte 14"},
        {std::string(R"({"items": [{"contentText": "a)"
                     "\0"
                     R"(b"}]})",
                     35),
         "manifest: not JSON: a NUL byte at byte 30"},
        {std::string(4, '\0'), "manifest: not JSON: a NUL byte at byte 1"},
        {R"({"items": [{"attachments": [{"types": [], "items": {"t": {"dictionary":
              {"f": 1e400}}}}]}]})",
         "manifest: not JSON: number overflow at byte 93"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(refusal(c.manifest), c.reason);
    }
}

// The manifest holds what is being shared, keys included: a reason names the place of a fault by
// line and column or by the positions of keys, and never shows the text found there.
TEST_F(ManifestTest, ReasonsNeverShowTheManifestsText) {
    struct Case {
        std::string manifest;
        std::string reason;
    };
    const std::string p = "items[0].attachments[0]";
    const auto item = [](const std::string& json) {
        return withProvider(R"({"types": ["t"], "items": {"t": )" + json + "}}");
    };
    const std::vector<Case> cases = {
        {R"({"items": [{"contentText": "MKSECRET1 plan \q"}]})",
         "manifest: not JSON: parse error at line 1, column 45: syntax error while parsing value - "
         "invalid string: forbidden character after backslash"},
        {"{\"items\": []}\n MKSECRET1",
         "manifest: not JSON: parse error at line 2, column 2: syntax error while parsing value - "
         "invalid literal; expected end of input"},
        {"{\"items\": [{\"contentText\": \"MKSECRET1 \x01\"}]}",
         "manifest: not JSON: parse error at line 1, column 39: syntax error while parsing value - "
         "invalid string: control character U+0001 (SOH) must be escaped to \\u0001"},
        {R"({"items": [], "MKSECRET2": 1})", "manifest: unknown key #2"},
        {item(R"({"dictionary": {"MKSECRET2 key": null}})"),
         p + ".items[key #1].dictionary[key #1]: null is not a property-list value"},
        {withProvider(R"({"types": [], "items": {"MKSECRET2": {"MKSECRET3": "a"}}})"),
         p + ".items[key #1]: unknown value kind"},
        {withProvider(R"({"types": [], "items": {"MKSECRET2": {"fileURL": "MKSECRET3.pdf"}}})"),
         p + ".items[key #1]: no such file or folder"},
        {withProvider(
             R"({"types": [], "fileRepresentations": {"MKSECRET2": {"path": "MKSECRET3.pdf"}}})"),
         p + ".fileRepresentations[key #1].path: no such file or folder"},
        {withProvider(R"({"types": [], "fileRepresentations": {"t": {"MKSECRET2": 1}}})"),
         p + ".fileRepresentations[key #1]: unknown key #1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        const std::string reason = refusal(c.manifest);
        EXPECT_EQ(reason.find("MKSECRET"), std::string::npos) << reason;
        EXPECT_EQ(reason, c.reason);
    }
}

// A long string is decoded apart from the JSON parser, which is shown "" or, from the first byte
// that the decoding is not sure of, the rest of the string: the texts and every reason, its line
// and column or byte included, are the parser's own, wherever the string's length falls. Each
// manifest is read with every length from which strings are decoded apart, so that the reading
// ahead stops once at each of its places; the manifests are short, so that with a share's length
// the parser reads them alone.
TEST_F(ManifestTest, LongStringsReadAsTheParserReadsThem) {
    const auto text = [](const std::string& json) {
        return R"({"items": [{"contentText": )" + json + "}]}";
    };
    const std::vector<std::string> manifests = {
        text(R"("plain ASCII text")"),
        text(R"("\" \\ \/ \b \f \n \r \t")"),
        text(R"("\u00e9 \u20AC \ud83d\ude00 \uD83D\uDE00 \u0000 \u007f end")"),
        text("\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \x7F end\""),
        // Faults that the parser names, at every place in a long string.
        text(R"("text \q")"),
        text(R"("text \u12x4")"),
        text(R"("text \ud800x")"),
        text(R"("text \ud800\u0041")"),
        text(R"("text \udc00 after")"),
        text(R"("text \ud800")"),
        text("\"text \x01\""),
        text("\"text\nbroken\""),
        text("\"text \xC3( after\""),
        text("\"text \xE0\x80\x80\""),
        text("\"text \xED\xA0\x80\""),
        text("\"text \xF4\x90\x80\x80\""),
        text("\"text \xC0\xAF\""),
        R"({"items": [{"contentText": "text is cut)",
        R"({"items": [{"contentText": "text is cut \)",
        R"({"items": [{"contentText": "text is cut \ud83d\ude)",
        std::string(R"({"items": [{"contentText": "a NUL)") + '\0' + R"( in it"}]})",
        // Places after long strings: on the same line, on the next, as a byte.
        R"({"items": [{"contentText": "first text"}, {"contentText": "second text"} x]})",
        R"({"items": [{"contentText": "first text", "contentText": "second \q"}]})",
        "{\"items\": [{\"contentText\": \"first text\"},\n {\"contentText\": \"\\q\"}]}",
        withProvider(R"({"types": [], "items": {"t": {"dictionary": {"long key": 1e400}}}})"),
        withProvider(R"({"types": [], "items": {"t": {"dictionary": {"f": [1e400"after"]}}}})"),
        withProvider(R"({"types": [], "items": {"long key": {"text": "long text"}}})"),
        R"({"items": 5"long text"})",
        R"({"items": [], "long key": 1})",
    };
    for (const auto& manifest : manifests) {
        SCOPED_TRACE(manifest);
        const std::string expected = outcome(manifest);
        for (std::size_t longString = 1; longString <= manifest.size(); ++longString) {
            ASSERT_EQ(outcome(manifest, longString), expected) << "from " << longString;
        }
    }
}

// A manifest is read quickly first, and by nlohmann's parser where the quick reader is not sure of
// it: whichever reads it, the items and every reason are the same.
TEST_F(ManifestTest, ReadsQuicklyWhatTheLibraryReads) {
    const auto dictionary = [](const std::string& json) {
        return withProvider(R"({"types": [], "items": {"t": {"dictionary": )" + json + "}}})");
    };
    const std::vector<std::string> manifests = {
        " \t\r\n{ \"items\" :\t[ { \"contentText\"\n:\r\"a\" } , {\"attachments\":[]}]}\n ",
        R"({"items": [{"contentText": "\" \\ \/ \b \f \n \r \t \u00e9\u20AC\ud83d\ude00\u0000"}]})",
        "{\"items\": [{\"contentText\": \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 "
        "\xF4\x8F\xBF\xBF\"}]}",
        dictionary(R"({"zero": 0, "minus zero": -0, "small": -9223372036854775808,
                       "large": 9223372036854775807, "larger": 9223372036854775808,
                       "largest": 18446744073709551615, "past": 18446744073709551616,
                       "below": -9223372036854775809, "f": 1.5, "e": -2E-3, "g": 1e2})"),
        dictionary(R"({"b": true, "a": false, "c": [[], {}, [null]], "d": {"z": 1, "y": {}}})"),
        // Keys out of order, and a key given twice: the later member is kept, at its position.
        dictionary(R"({"b": 1, "a": 2, "b": {"x": 3}, "c": 4, "a": "twice"})"),
        R"({"items": [{"contentText": "first", "contentText": "second"}], "items": []})",
        withProvider(R"({"items": {"t": {"text": "x"}}, "types": ["t"], "extra": 1, "more": 2})"),
        withProvider(R"({"types": ["t"], "items": {"b": {"text": "1"}, "a": {"url": "no url"}}})"),
        // What the quick reader leaves to the library.
        "\xEF\xBB\xBF{\"items\": []}",
        R"({"items": [{"contentText": "cut)",
        R"({"items": [01]})",
        R"({"items": [-]})",
        R"({"items": [tru]})",
        R"({"items": [1.]})",
        R"({"items": [{"contentText": "\ud800\u0041"}]})",
        "{\"items\": [{\"contentText\": \"\xED\xA0\x80\"}]}",
        dictionary(R"({"f": 1e400})"),
        "",
        "{\"items\": []}\x0B",
    };
    for (const auto& manifest : manifests) {
        SCOPED_TRACE(manifest);
        const std::string expected =
            outcome(manifest, cli::kLongString, cli::Parsing::byTheLibrary);
        EXPECT_EQ(outcome(manifest), expected);
        EXPECT_EQ(outcome(manifest, 1), expected);
        EXPECT_EQ(outcomeOfStream(manifest), expected);
    }
}

// A stream is read a buffer at a time, and a read may give fewer bytes than asked for (a file of
// /proc does): every kind of token reads the same wherever a read ends in it, and so does a fault.
// The quick reader reads the first three itself.
TEST_F(ManifestTest, ReadsAStreamWhereverAReadEnds) {
    // A stream that can be taken back, as a file can, and gives at most `piece` bytes a read.
    class ShortReads : public std::stringbuf {
      public:
        ShortReads(const std::string& text, std::streamsize piece)
            : std::stringbuf(text), piece_(piece) {}

      protected:
        std::streamsize xsgetn(char* bytes, std::streamsize count) override {
            return std::stringbuf::xsgetn(bytes, std::min(count, piece_));
        }

      private:
        std::streamsize piece_;
    };
    struct Case {
        std::string value;
        bool quick;
    };
    const std::vector<Case> cases = {
        {R"({"text": "caf\u00e9 \ud83d\ude00 \" \\ end"})", true},
        {"{\"text\": \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end\"}", true},
        {R"({"dictionary": {"n": [-9223372036854775808, 18446744073709551615, 0, true, null]}})",
         true},
        {R"({"dictionary": {"n": [1.5]}})", false},
        {"{\"text\": \"bad \xC3( byte\"}", false},
        {"{\"text\": \"a surrogate \xED\xA0\x80 in UTF-8\"}", false},
    };
    for (const auto& c : cases) {
        const std::string manifest =
            withProvider(R"({"types": ["t"], "items": {"t": )" + c.value + "}}");
        const std::string expected =
            outcome(manifest, cli::kLongString, cli::Parsing::byTheLibrary);
        for (const std::streamsize piece : {1, 2, 3, 5, 7, 11, 64 * 1024}) {
            SCOPED_TRACE(c.value + " in reads of " + std::to_string(piece));
            ShortReads reads(manifest, piece);
            std::istream stream(&reads);
            EXPECT_EQ(outcomeOf([&] { return cli::readManifest(stream); }), expected);
            ShortReads again(manifest, piece);
            cli::manifest::HeldStrings none;
            cli::manifest::Builder builder(none);
            EXPECT_EQ(cli::manifest::readQuickly(again, builder, cli::kLongString), c.quick);
        }
    }
}

// Each level and each value costs far more memory than its bytes: past their limits they are
// refused as soon as the parser reaches them, wherever they stand.
TEST_F(ManifestTest, RefusesNestingAndValuesPastTheirLimits) {
    const auto arrays = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    const auto numbers = [](std::size_t count) {
        std::string list = "[0";
        for (std::size_t i = 1; i < count; ++i) {
            list += ",0";
        }
        return list + "]";
    };
    // The object around the member is one level and one value, its "items" array one more value.
    const auto member = [](const std::string& json) {
        return R"({"items": [], "x": )" + json + "}";
    };
    struct Case {
        const char* name;
        std::string manifest;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a dictionary deeper than a property list goes",
         withProvider(R"({"types": [], "items": {"t": {"dictionary": {"a": )" + arrays(300) +
                      "}}}}"),
         "items[0].attachments[0].items[key #1].dictionary: nested too deeply"},
        {"the deepest nesting", member(arrays(cli::kDeepestNesting - 1)),
         "manifest: unknown key #2"},
        {"one level deeper", member(arrays(cli::kDeepestNesting)),
         "manifest: nested more than 512 levels deep"},
        {"the most values", member(numbers(cli::kMostValues - 3)), "manifest: unknown key #2"},
        {"one value more", member(numbers(cli::kMostValues - 2)),
         "manifest: more than 1000000 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.manifest), c.reason);
    }
}

}  // namespace
