/*
 * Checks the table behind declaredTypes() for consistency, then the lookups and the conformance
 * relation that UTType offers. Lookups go by identifier or by filename extension; an extension no
 * row declares yields a dynamic type whose identifier encodes it and can be looked up again. The
 * table test and the reflexivity test walk every row, so a new row is covered by them at once,
 * while the other tests pin chosen cases. The type() helper turns identifiers into values for most
 * of these checks.
 */
#include <UniformTypeIdentifiers/DeclaredTypes.h>
#include <UniformTypeIdentifiers/UTType.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale
// and bytes above 127 pass through unchanged.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

UTType type(std::string_view identifier) {
    const auto found = UTType::withIdentifier(identifier);
    // An expectation rather than an assertion, because GoogleTest's fatal assertions need a
    // function that returns void. An unknown identifier is reported here, and the test goes on
    // with public.item in its place.
    EXPECT_TRUE(found.has_value()) << identifier;
    return found.value_or(UTType::item());
}

// Accepts ASCII letters, digits, hyphens and periods, with no period at either end. Two periods in
// a row are let through.
bool isValidIdentifier(std::string_view identifier) {
    for (const char c : identifier) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    // The empty check comes first because front() and back() must not be called on an empty view.
    return !identifier.empty() && identifier.front() != '.' && identifier.back() != '.';
}

// A typo in the table would quietly cut a type off from its tree or give an extension two types.
TEST(DeclaredTypes, FormOneConsistentTable) {
    std::set<std::string> identifiers;
    // A full pass of its own, so that the loop below can look up a parent declared later in the
    // table. The set holds lower-case spellings, which makes two identifiers that differ only in
    // case count as a duplicate.
    for (const auto& row : declaredTypes()) {
        EXPECT_TRUE(isValidIdentifier(row.identifier)) << row.identifier;
        EXPECT_TRUE(identifiers.insert(lowered(row.identifier)).second)
            << row.identifier << " is declared twice";
    }
    // Maps each extension to the identifier of the first row that claims it.
    std::map<std::string, std::string> owners;
    for (const auto& row : declaredTypes()) {
        for (const auto parent : row.conformsTo) {
            // The parent is looked up as written in a set of lower-case names, so rows have to
            // spell their parents in lower case. An empty entry names no parent.
            EXPECT_TRUE(parent.empty() || identifiers.count(std::string(parent)) == 1)
                << row.identifier << " conforms to undeclared " << parent;
        }
        for (const auto extension : row.filenameExtensions) {
            if (extension.empty()) {
                continue;
            }
            EXPECT_EQ(extension, lowered(extension)) << row.identifier;
            // emplace leaves an existing entry untouched and returns it, so on a clash owner still
            // names the first row and the message can show both. An extension listed twice in one
            // row fails too.
            const auto [owner, added] =
                owners.emplace(std::string(extension), std::string(row.identifier));
            EXPECT_TRUE(added) << extension << " belongs to " << owner->second << " and "
                               << row.identifier;
        }
        // A type that files are named after is stored as data, and nothing declared is a cycle.
        const auto self = type(row.identifier);
        // Only the first entry is examined, so a row with extensions has to fill that one for this
        // check to reach it.
        if (!row.filenameExtensions.front().empty()) {
            EXPECT_TRUE(self.conforms(UTType::data())) << row.identifier;
        }
        for (const auto parent : row.conformsTo) {
            if (!parent.empty()) {
                // Conformance follows parents upwards, so in a loop such as A to B to A the parent
                // B would conform back to A. A row that names itself as parent fails as well,
                // since a type conforms to itself.
                EXPECT_FALSE(type(parent).conforms(self)) << row.identifier << " <-> " << parent;
            }
        }
    }
}

TEST(UTTypeConformance, FollowsTheDeclaredTree) {
    struct Case {
        std::string type;
        std::string other;
        bool conforms;
    };
    // A type can have several parents, and all branches must be followed: public.text conforms to
    // both public.data and public.content. That is how public.utf8-plain-text reaches public.item
    // as well as public.content, though public.content is not itself an item. The false rows guard
    // against a relation that also runs downwards or between siblings.
    const std::vector<Case> cases = {
        // Direct conformance.
        {"public.text", "public.data", true},
        {"public.text", "public.content", true},
        {"public.url", "public.data", true},
        {"public.file-url", "public.url", true},
        {"public.folder", "public.directory", true},
        {"public.directory", "public.item", true},
        {"com.adobe.pdf", "public.composite-content", true},
        {"public.archive", "public.data", true},
        {"com.apple.property-list", "public.data", true},
        {"public.image", "public.content", true},
        // Through two levels or more.
        {"public.plain-text", "public.data", true},
        {"public.utf8-plain-text", "public.content", true},
        {"public.utf8-plain-text", "public.item", true},
        {"public.file-url", "public.data", true},
        {"public.folder", "public.item", true},
        {"com.adobe.pdf", "public.content", true},
        {"public.zip-archive", "public.archive", true},
        {"public.zip-archive", "public.data", true},
        {"org.gnu.gnu-zip-archive", "public.archive", true},
        {"public.tar-archive", "public.archive", true},
        {"public.heic", "public.image", true},
        {"public.heic", "public.content", true},
        {"public.jpeg", "public.data", true},
        {"public.mpeg-4", "public.content", true},
        {"public.mp3", "public.data", true},
        {"public.mpeg-4-audio", "public.audio", true},
        {"net.daringfireball.markdown", "public.text", true},
        {"public.comma-separated-values-text", "public.text", true},
        // Not upwards, not sideways.
        {"public.data", "public.text", false},
        {"public.item", "public.data", false},
        {"public.content", "public.item", false},
        {"public.directory", "public.folder", false},
        {"public.folder", "public.data", false},
        {"public.url", "public.content", false},
        {"public.url", "public.file-url", false},
        {"public.archive", "public.content", false},
        {"public.zip-archive", "public.content", false},
        {"com.apple.property-list", "public.content", false},
        {"com.apple.property-list", "public.text", false},
        {"com.adobe.pdf", "public.text", false},
        {"public.plain-text", "public.html", false},
        {"public.mp3", "public.movie", false},
        {"public.movie", "public.audio", false},
        {"public.png", "public.jpeg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(type(c.type).conforms(type(c.other)), c.conforms) << c.type << " -> " << c.other;
    }
}

TEST(UTTypeConformance, IsReflexiveAndEverythingIsAnItem) {
    for (const auto& row : declaredTypes()) {
        const auto self = type(row.identifier);
        EXPECT_TRUE(self.conforms(self)) << row.identifier;
        // These two types stand outside the public.item tree. The comparison below works both
        // ways: any other row that fails to reach public.item breaks the test, and so does either
        // of these two if it starts to reach it.
        const bool inContentTree =
            row.identifier == "public.content" || row.identifier == "public.composite-content";
        EXPECT_EQ(self.conforms(UTType::item()), !inContentTree) << row.identifier;
    }
}

TEST(UTTypeWithIdentifier, FindsDeclaredTypesIgnoringCase) {
    struct Case {
        std::string identifier;
        std::optional<std::string> found;
        bool dynamic;
    };
    // A declared type is returned under its declared spelling, whatever case was asked for, while
    // a dynamic one keeps the spelling it was given, as "DYN.Upper-Case.1" shows. Input is not
    // trimmed, so a trailing space means no match. The "dyn." prefix needs at least one character
    // after it, and spaces and slashes are refused.
    const std::vector<Case> cases = {
        {"public.plain-text", "public.plain-text", false},
        {"PUBLIC.Plain-Text", "public.plain-text", false},
        {"COM.ADOBE.PDF", "com.adobe.pdf", false},
        {"dyn.ah62d4rv4ge80", "dyn.ah62d4rv4ge80", true},
        {"DYN.Upper-Case.1", "DYN.Upper-Case.1", true},
        {"public.nonsense", std::nullopt, false},
        {"public.plain-text ", std::nullopt, false},
        {"plain-text", std::nullopt, false},
        {"com.example.an-identifier-longer-than-any-declared-one", std::nullopt, false},
        {"", std::nullopt, false},
        {"dyn.", std::nullopt, false},
        {"dyn.a b", std::nullopt, false},
        {"dyn.a/b", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto found = UTType::withIdentifier(c.identifier);
        // Once both sides agree on presence, the branch below can dereference the expected value
        // as well as the found one.
        ASSERT_EQ(found.has_value(), c.found.has_value()) << "\"" << c.identifier << "\"";
        if (found) {
            EXPECT_EQ(found->identifier(), *c.found);
            EXPECT_EQ(found->isDynamic(), c.dynamic) << c.identifier;
        }
    }
}

TEST(UTTypeWithFilenameExtension, FindsTheDeclaredTypeIgnoringCase) {
    struct Case {
        std::string extension;
        std::string identifier;
    };
    // Extensions are given without their period. Several may lead to one type, as "txt" and "text"
    // do.
    const std::vector<Case> cases = {
        {"txt", "public.plain-text"},
        {"TXT", "public.plain-text"},
        {"text", "public.plain-text"},
        {"pdf", "com.adobe.pdf"},
        {"Pdf", "com.adobe.pdf"},
        {"plist", "com.apple.property-list"},
        {"rtf", "public.rtf"},
        {"html", "public.html"},
        {"htm", "public.html"},
        {"json", "public.json"},
        {"md", "net.daringfireball.markdown"},
        {"csv", "public.comma-separated-values-text"},
        {"jpg", "public.jpeg"},
        {"JPEG", "public.jpeg"},
        {"png", "public.png"},
        {"gif", "com.compuserve.gif"},
        {"heic", "public.heic"},
        {"mov", "com.apple.quicktime-movie"},
        {"mp4", "public.mpeg-4"},
        {"m4v", "com.apple.m4v-video"},
        {"mp3", "public.mp3"},
        {"zip", "public.zip-archive"},
        {"gz", "org.gnu.gnu-zip-archive"},
        {"tar", "public.tar-archive"},
    };
    for (const auto& c : cases) {
        const auto found = UTType::typeWithFilenameExtension(c.extension);
        EXPECT_EQ(found.identifier(), c.identifier) << c.extension;
        EXPECT_FALSE(found.isDynamic()) << c.extension;
    }
}

TEST(UTTypeWithFilenameExtension, GivesADynamicDataTypeForAnUnknownExtension) {
    struct Case {
        std::string extension;
        std::string identifier;
    };
    // The extension is lower-cased, and each byte that cannot stand as it is becomes a hyphen and
    // two hex digits: ".txt" gives "-2etxt", and an accented letter of two UTF-8 bytes gives
    // "-c3-a9". The hyphen is escaped as well, which keeps results distinct: "a-b" becomes
    // "a-2db", while the extension "a-2db" becomes "a-2d2db". An empty extension gives "dyn.ext"
    // with no final period, as an identifier may not end in one.
    const std::vector<Case> cases = {
        {"xyz", "dyn.ext.xyz"},
        {"XYZ", "dyn.ext.xyz"},
        {"", "dyn.ext"},
        {".txt", "dyn.ext.-2etxt"},
        {"tar gz", "dyn.ext.tar-20gz"},
        {"a-b", "dyn.ext.a-2db"},
        {"a-2db", "dyn.ext.a-2d2db"},
        {"caf\xC3\xA9", "dyn.ext.caf-c3-a9"},
    };
    for (const auto& c : cases) {
        const auto dynamic = UTType::typeWithFilenameExtension(c.extension);
        EXPECT_EQ(dynamic.identifier(), c.identifier) << "\"" << c.extension << "\"";
        EXPECT_TRUE(dynamic.isDynamic());
        EXPECT_TRUE(isValidIdentifier(dynamic.identifier())) << dynamic.identifier();

        EXPECT_TRUE(dynamic.conforms(dynamic));
        // An unknown extension says only that the file is stored data, so the type sits under
        // public.data and through it public.item, and claims nothing more specific.
        EXPECT_TRUE(dynamic.conforms(UTType::data()));
        EXPECT_TRUE(dynamic.conforms(UTType::item()));
        EXPECT_FALSE(dynamic.conforms(UTType::content()));
        EXPECT_FALSE(dynamic.conforms(UTType::archive()));
        EXPECT_FALSE(dynamic.conforms(UTType::fileURL()));
        EXPECT_FALSE(UTType::data().conforms(dynamic));

        // The identifier alone is enough to get the same type back, so it can be kept as text and
        // looked up later.
        const auto again = UTType::withIdentifier(dynamic.identifier());
        ASSERT_TRUE(again.has_value()) << dynamic.identifier();
        EXPECT_EQ(*again, dynamic);
        EXPECT_TRUE(again->isDynamic());
    }
    // Two dynamic types share public.data as an ancestor but do not conform to each other.
    EXPECT_FALSE(UTType::typeWithFilenameExtension("xyz").conforms(
        UTType::typeWithFilenameExtension("abc")));
}

TEST(UTTypeFixedTypes, CarryTheirIdentifiers) {
    struct Case {
        // A plain function pointer is enough because the factories are called without an object.
        // Each row names its factory, and the value is made inside the loop.
        UTType (*make)();
        std::string identifier;
    };
    const std::vector<Case> cases = {
        {UTType::item, "public.item"},
        {UTType::content, "public.content"},
        {UTType::data, "public.data"},
        {UTType::text, "public.text"},
        {UTType::plainText, "public.plain-text"},
        {UTType::url, "public.url"},
        {UTType::fileURL, "public.file-url"},
        {UTType::directory, "public.directory"},
        {UTType::folder, "public.folder"},
        {UTType::archive, "public.archive"},
        {UTType::zip, "public.zip-archive"},
        {UTType::gzip, "org.gnu.gnu-zip-archive"},
        {UTType::pdf, "com.adobe.pdf"},
        {UTType::propertyList, "com.apple.property-list"},
        {UTType::image, "public.image"},
    };
    for (const auto& c : cases) {
        const auto fixed = c.make();
        EXPECT_EQ(fixed.identifier(), c.identifier);
        EXPECT_FALSE(fixed.isDynamic()) << c.identifier;
        // The factory and the lookup by identifier must give equal values, so callers can mix the
        // two.
        EXPECT_EQ(fixed, type(c.identifier));
    }
}

}  // namespace
