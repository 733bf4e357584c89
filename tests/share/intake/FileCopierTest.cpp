/*
 * Exercises ShareItems::copy, which turns one item provider into a file copy, a folder or an
 * unreadable result, and ShareItems::withExtension, which settles the extension of a name. The
 * fixture gives each test its own temporary folder and a recording file manager, so a test can
 * check the result, what is really on disk and which file operations were asked for. A provider is
 * first tried through its file URL, and only without a usable one through a file representation.
 * Table tests delete the share folder before each copy that should succeed, because an item
 * already at the destination makes the copy fail.
 */
#include "share/ShareItems.h"

#include <Foundation/NSFileManager+Synchronization.h>
#include "tests/support/Doubles.h"
#include "tests/support/Fixture.h"
#include "tests/support/RunOnMain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using doubles::FileManagerDouble;
using doubles::TestProvider;
using fixture::runOnMain;
namespace fs = std::filesystem;

// `times` counts pieces, not bytes: the two-byte "\xC3\xA9" repeated 150 times gives 300 bytes,
// which is what the 255-byte name limit is tested against. Zero times gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Folds kind and path into one string, so a single comparison checks both. The URL is read only
// for a file, the one kind for which the tests expect it.
std::string describe(const ShareItems::Copy& copy) {
    switch (copy.kind()) {
        case ShareItems::Copy::Case::file:
            return "file " + copy.url()->path();
        case ShareItems::Copy::Case::folder:
            return "folder";
        case ShareItems::Copy::Case::unreadable:
            return "unreadable";
    }
    // Reached only for a kind outside the three above. No expected string equals "?", so such a
    // result fails the test.
    return "?";
}

class FileCopierTest : public testing::Test {
  protected:
    // Returns once the copy has finished, so the callers can look at the disk and at the recorded
    // calls straight away.
    ShareItems::Copy copy(std::shared_ptr<NSItemProvider> provider) {
        return runOnMain(ShareItems::copy(std::move(provider), into));
    }

    // A provider of nothing but a file representation of `type`, written from a fixture file
    // with the content "content".
    std::shared_ptr<TestProvider> representationProvider(const std::string& type,
                                                         const std::string& temporaryName) {
        // The source has no extension, so an extension in the copy's name can come only from
        // `temporaryName` or from the suggested name. It also lies outside the share folder, which
        // the table tests remove between cases.
        fixture::writeFile(folder / "source", "content");
        auto provider = std::make_shared<TestProvider>();
        provider->types = {type};
        provider->fileRepresentations.emplace(type, folder / "source");
        provider->temporaryName = temporaryName;
        return provider;
    }

    fixture::TemporaryFolder folder;
    // Needs `folder`, so it must be declared after it. The directory is only named here, not
    // created: several tests check that it is still absent after a copy that had nothing to write.
    URL into = URL::fileURLWithPath(folder / "share/files/0", true);
    std::shared_ptr<FileManagerDouble> manager = std::make_shared<FileManagerDouble>();
    // Puts `manager` in use for the length of the test. It must come after `manager`, from which
    // it is built and before which it is destroyed.
    doubles::DefaultManager useDouble{manager};
};

TEST_F(FileCopierTest, CopiesAFileThroughItsOwnURLUnderItsOwnName) {
    fixture::writeFile(folder / "Notes.txt", "notes");
    const auto result = copy(doubles::fileURLProvider(folder / "Notes.txt"));
    // "/" binds tighter than "+", so the path is joined first and "file " is then put in front of
    // it.
    EXPECT_EQ(describe(result), "file " + folder / "share/files/0/Notes.txt");
    EXPECT_EQ(fixture::readFile(folder / "share/files/0/Notes.txt"), "notes");
}

// A shared file's own URL comes from another application: its name stays one item inside the
// destination, a link is shared as what it leads to, and what cannot be read as a file is
// `unreadable` at once, never waited for.
TEST_F(FileCopierTest, ASharedFilesOwnURLIsCopiedAsWhatItLeadsTo) {
    fixture::writeFile(folder / "real.txt", "real");
    fs::create_directories(folder / "d1/d2");
    fs::create_directory(folder / "Photos");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A copier that simply opened it would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    // A relative target is resolved from the folder that holds the link. Recreating this link
    // inside the destination would leave it pointing at nothing, so the target itself has to be
    // copied.
    fs::create_symlink("real.txt", folder / "relative-link.txt");
    fs::create_symlink(folder / "real.txt", folder / "absolute-link.txt");
    fs::create_symlink("Photos", folder / "folder-link");
    fs::create_symlink("missing", folder / "dangling");
    fs::create_symlink("fifo", folder / "fifo-link");
    // A link to itself: resolving it ends in an error, not in an item.
    fs::create_symlink("loop", folder / "loop");
    // The target exists and can be opened, yet it is a device and not a regular file. Without a
    // check of the type, it would pass for an empty file.
    fs::create_symlink("/dev/null", folder / "device-link");
    // The cases are appended as text that is already percent-encoded. Building the URLs from paths
    // instead would encode the "%" again, and the "%2F" and "%00" cases would no longer decode to
    // a slash and a null byte.
    const std::string base = URL::fileURLWithPath(folder.path().string()).absoluteString();
    struct Case {
        std::string url;  // below the test's folder
        std::string expected;
        std::string content;
    };
    const std::string copied = "file " + folder / "share/files/0/";
    const std::vector<Case> cases = {
        {"real.txt", copied + "real.txt", "real"},
        {"relative-link.txt", copied + "relative-link.txt", "real"},
        {"absolute-link.txt", copied + "absolute-link.txt", "real"},
        {"folder-link", "folder", ""},
        {"dangling", "unreadable", ""},
        {"fifo-link", "unreadable", ""},
        {"fifo", "unreadable", ""},
        {"loop", "unreadable", ""},
        {"device-link", "unreadable", ""},
        // The last component decodes to "../../real.txt", which must not be taken as a path.
        {"d1/d2/..%2F..%2Freal.txt", copied + "..-..-real.txt", "real"},
        {"real.txt%00.pdf", copied + "real.txt-.pdf", "real"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        fs::remove_all(folder / "share");
        auto provider = std::make_shared<TestProvider>();
        provider->types = {UTType::fileURL().identifier()};
        provider->items.emplace(UTType::fileURL().identifier(),
                                NSSecureCoding(*URL::URLWithString(base + "/" + c.url)));
        const auto result = copy(provider);
        EXPECT_EQ(describe(result), c.expected);
        if (result.kind() == ShareItems::Copy::Case::file) {
            // is_symlink looks at the item itself and does not follow it. The content check alone
            // is not enough: a copied absolute link would also read as "real".
            EXPECT_FALSE(fs::is_symlink(result.url()->path()));
            EXPECT_EQ(fixture::readFile(result.url()->path()), c.content);
        }
        // This is where "../../real.txt" would land if it were taken as a path:
        // share/files/0/../../real.txt is share/real.txt.
        EXPECT_FALSE(fs::exists(folder / "share/real.txt"));
        // A file URL that loads settles the result. Even when it turns out unreadable, no file
        // representation is asked for instead.
        EXPECT_TRUE(provider->fileRepresentationRequests().empty());
    }
    // Each copy follows the link itself, and its flush is started by the descriptor that wrote it
    // and waited for through that descriptor by the flush of its folder.
    for (const auto& call : manager->calls()) {
        if (call.operation == "copy") {
            // Compares the whole option set, so an added flag fails as much as a missing one.
            EXPECT_EQ(call.options, NSFileCopyFollowingSymbolicLink | NSFileCopySynchronizing |
                                        NSFileCopyDeferringSynchronization);
        }
    }
}

TEST_F(FileCopierTest, ACopyCarriesNoSetIDBits) {
    fixture::writeFile(folder / "program", "#!/bin/sh\n");
    // 06755 is 0755 plus the set-user-ID (04000) and set-group-ID (02000) bits. It is set after
    // the content is written, since writing to a file can clear those two bits.
    fs::permissions(folder / "program", static_cast<fs::perms>(06755));
    EXPECT_EQ(describe(copy(doubles::fileURLProvider(folder / "program"))),
              "file " + folder / "share/files/0/program");
    // The permissions read back include the set-ID bits, so equality with 0755 shows both that
    // they are gone and that the ordinary bits, execute among them, were kept.
    EXPECT_EQ(static_cast<int>(fs::status(folder / "share/files/0/program").permissions()), 0755);
}

TEST_F(FileCopierTest, AFolderIsNotCopiedAndItsDestinationNotCreated) {
    fs::create_directory(folder / "Photos");
    fixture::writeFile(folder / "Photos/a.jpg", "a");
    EXPECT_EQ(describe(copy(doubles::fileURLProvider(folder / "Photos", true))), "folder");
    // The item must be recognised as a folder before the destination is created, otherwise an
    // empty share folder would stay behind.
    EXPECT_FALSE(fs::exists(folder / "share"));
    EXPECT_EQ(manager->count("copy"), 0);
}

TEST_F(FileCopierTest, FallsBackToAFileRepresentationWithoutAUsableFileURL) {
    struct Case {
        std::string name;
        std::optional<TestProvider::Item> fileURLItem;  // none: no file URL type registered
    };
    const std::vector<Case> cases = {
        {"no file URL type", std::nullopt},
        {"file URL load fails", NSError{"NSItemProviderErrorDomain", -1000, "gone"}},
        {"file URL item is a web URL", NSSecureCoding(*URL::URLWithString("https://a.example/x"))},
        {"file URL item is something else", NSSecureCoding(NSUnknownObject{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "share");
        auto provider = representationProvider("com.adobe.pdf", "Page.pdf");
        if (c.fileURLItem) {
            // Added after com.adobe.pdf, and left out completely in the first case. In the others
            // the type is registered, so the item is loaded and then turned down: as an error, as
            // a URL that is no file URL, or as no URL at all.
            provider->types.push_back(UTType::fileURL().identifier());
            provider->items.emplace(UTType::fileURL().identifier(), *c.fileURLItem);
        }
        // The provider suggests no name, so the copy takes that of the temporary file.
        EXPECT_EQ(describe(copy(provider)), "file " + folder / "share/files/0/Page.pdf");
        EXPECT_EQ(provider->fileRepresentationRequests(),
                  std::vector<std::string>{"com.adobe.pdf"});
    }
}

TEST_F(FileCopierTest, NamesTheCopyFromTheCleanedSuggestedName) {
    struct Case {
        // No name and an empty name differ: without one the temporary file's own name is used,
        // while an empty one is replaced by "File".
        std::optional<std::string> suggestedName;
        std::string temporaryName;
        std::string expected;
    };
    // Worked lengths: ".pdf" takes 4 of the 255 bytes, leaving 251 for the stem. That is 251 times
    // "a", but only 125 two-byte characters (250 bytes), since a 126th would be cut in half. An
    // extension of 253 bytes plus its period takes 254 and leaves one byte, the "F" of "File". The
    // `s` suffix on the names with "\0" keeps the null byte, where a plain literal would end.
    const std::vector<Case> cases = {
        {"a/b:c", "t.pdf", "a-b-c.pdf"},
        {"", "t.pdf", "File.pdf"},
        {"", "t", "File"},
        {"Report.PDF", "t.pdf", "Report.PDF"},
        {"Archive.tar", "t.gz", "Archive.tar.gz"},
        {"Scan", "t.JPG", "Scan.JPG"},
        {std::nullopt, "Temporary Name.bin", "Temporary Name.bin"},
        {"Report.pdf", "t", "Report.pdf"},
        // A name from another application never leaves the destination folder.
        {".", "t.pdf", "File.pdf"},
        {"..", "t.pdf", "File.pdf"},
        {"../x", "t.pdf", "..-x.pdf"},
        {"a\0b"s, "t.txt", "a-b.txt"},
        {"\0"s, "t.txt", "-.txt"},
        {"/\xCC\x81x", "t.txt", "-\xCC\x81x.txt"},  // "/" starting a character with an accent
        {"::", "t", "--"},
        // Names are cut only as far as they must to fit 255 bytes, always before the extension,
        // at the start of a character.
        {std::string(250, 'a') + ".pdf", "t.pdf", std::string(250, 'a') + ".pdf"},
        {std::string(300, 'a'), "t.pdf", std::string(251, 'a') + ".pdf"},
        {std::string(300, 'a') + ".PDF", "t.pdf", std::string(251, 'a') + ".PDF"},
        {repeated("\xC3\xA9", 150), "t.pdf", repeated("\xC3\xA9", 125) + ".pdf"},
        {"", "t." + std::string(253, 'e'), "F." + std::string(253, 'e')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggestedName ? "\"" + c.suggestedName->substr(0, 40) + "\"" : "no name");
        fs::remove_all(folder / "share");
        auto provider = representationProvider("com.adobe.pdf", c.temporaryName);
        // Set after the helper, which leaves the name unset, so that std::nullopt stays the case
        // without a suggestion.
        provider->name = c.suggestedName;
        const auto result = copy(provider);
        EXPECT_EQ(describe(result), "file " + folder / ("share/files/0/" + c.expected));
        // The temporary file is gone once the handler has returned: the copy was made inside it.
        EXPECT_EQ(fixture::readFile(folder / ("share/files/0/" + c.expected)), "content");
    }
}

TEST_F(FileCopierTest, AsksForTheFirstDataTypeThatIsNotAURL) {
    struct Case {
        std::vector<std::string> types;
        std::string expected;
    };
    // URL types, undeclared types and types that are not data, such as public.folder, are passed
    // over, and the first one left is asked for. When none is left, even with an empty list, the
    // request is for public.item.
    const std::vector<Case> cases = {
        {{"public.url", "com.adobe.pdf"}, "com.adobe.pdf"},
        {{"public.file-url", "public.plain-text", "com.adobe.pdf"}, "public.plain-text"},
        {{"no.such.type", "public.jpeg"}, "public.jpeg"},
        {{"public.folder"}, "public.item"},
        {{"public.url"}, "public.item"},
        {{"no.such.type"}, "public.item"},
        {{}, "public.item"},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<TestProvider>();
        provider->types = c.types;
        // These providers have nothing to deliver, so each copy ends unreadable. What is tested is
        // the type that was requested on the way there.
        EXPECT_EQ(describe(copy(provider)), "unreadable");
        EXPECT_EQ(provider->fileRepresentationRequests(), std::vector<std::string>{c.expected})
            << testing::PrintToString(c.types);
    }
}

TEST_F(FileCopierTest, NothingToCopyIsUnreadable) {
    auto withoutURL = std::make_shared<TestProvider>();
    withoutURL->types = {"com.adobe.pdf"};
    EXPECT_EQ(describe(copy(withoutURL)), "unreadable");

    auto dropping = representationProvider("com.adobe.pdf", "t.pdf");
    // A representation is there, but the handler is never called with it. The copy must still
    // finish, and with a result, instead of waiting for the handler.
    dropping->dropsHandler = true;
    EXPECT_EQ(describe(copy(dropping)), "unreadable");
    EXPECT_FALSE(fs::exists(folder / "share"));
}

// The handler takes the URL whatever error comes with it, and the name it uses was read before
// the file representation was asked for.
TEST_F(FileCopierTest, AFileRepresentationIsCopiedWhateverErrorComesWithIt) {
    auto provider = representationProvider("com.adobe.pdf", "t.pdf");
    provider->name = "Report";
    provider->fileRepresentationError = NSError{"NSItemProviderErrorDomain", -1000, "partial"};
    EXPECT_EQ(describe(copy(provider)), "file " + folder / "share/files/0/Report.pdf");
    // No load of a file URL is listed, because the provider answered that it does not conform to
    // that type.
    EXPECT_EQ(provider->questions(),
              (std::vector<std::string>{"conforms public.file-url", "suggested name",
                                        "file representation com.adobe.pdf"}));
}

TEST_F(FileCopierTest, AnExistingItemAtTheDestinationIsLeftAlone) {
    fixture::writeFile(folder / "Notes.txt", "new");
    fs::create_directories(folder / "share/files/0");
    fixture::writeFile(folder / "share/files/0/Notes.txt", "old");
    EXPECT_EQ(describe(copy(doubles::fileURLProvider(folder / "Notes.txt"))), "unreadable");
    EXPECT_EQ(fixture::readFile(folder / "share/files/0/Notes.txt"), "old");
    // A failed copy must not clean up by deleting its destination path, since what lies there may
    // be an item that it did not create.
    EXPECT_EQ(manager->count("remove"), 0);
}

TEST_F(FileCopierTest, StopsEveryGrantedAccessAndOnlyThose) {
    struct Case {
        std::string name;
        bool refused;
        std::string failing;  // the file-manager operation that fails, if any
        bool isFolder;
        std::string expected;
    };
    const std::string copied = "file " + folder / "share/files/0/Notes.txt";
    // A failed lookup of the directory flag does not stop the copy: the item is treated as a file.
    // Refused access is no failure either, as the item may be readable without it.
    const std::vector<Case> cases = {
        {"granted, copied", false, "", false, copied},
        {"granted, folder", false, "", true, "folder"},
        {"granted, folder not created", false, "createDirectory", false, "unreadable"},
        {"granted, copy failed", false, "copy", false, "unreadable"},
        {"granted, no directory flag", false, "resourceValues", false, copied},
        {"refused, still copied", true, "", false, copied},
        {"refused, folder", true, "", true, "folder"},
        {"refused, copy failed", true, "copy", false, "unreadable"},
    };
    fixture::writeFile(folder / "Notes.txt", "notes");
    fs::create_directory(folder / "Notes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "share");
        // A new double for each case, so the counts start at zero and a failure set for one case
        // does not reach the next.
        auto double_ = std::make_shared<FileManagerDouble>();
        double_->refusesAccess = c.refused;
        if (!c.failing.empty()) {
            double_->fail(c.failing);
        }
        // Takes the place of the fixture's manager until the end of this iteration, so the copy
        // below is recorded by `double_`.
        doubles::DefaultManager use(double_);
        const auto path = c.isFolder ? folder / "Notes" : folder / "Notes.txt";
        EXPECT_EQ(describe(copy(doubles::fileURLProvider(path, c.isFolder))), c.expected);
        EXPECT_EQ(double_->count("start"), 1);
        // Each granted start needs exactly one stop, on the failing paths as well. A refused start
        // gave nothing to give back, so a stop there would be unbalanced.
        EXPECT_EQ(double_->count("stop"), c.refused ? 0 : 1);
    }
}

TEST(WithExtension, AppendsTheURLsExtensionUnlessTheNameEndsInIt) {
    struct Case {
        std::string name;
        std::string from;
        std::string expected;
    };
    // The comparison ignores case, beyond ASCII too: "%C3%A4b" decodes to "äb" and matches "ÄB". A
    // name that already ends in the extension keeps its own spelling. Otherwise a period and the
    // extension are appended to the name as it is, so "name." becomes "name..pdf", and a URL
    // without an extension changes nothing.
    const std::vector<Case> cases = {
        {"Report", "file:///t/x.pdf", "Report.pdf"},
        {"Report.PDF", "file:///t/x.pdf", "Report.PDF"},
        {"Report.pdf", "file:///t/x.PDF", "Report.pdf"},
        {"Report.pdf", "file:///t/x", "Report.pdf"},
        {"Archive.tar", "file:///t/x.gz", "Archive.tar.gz"},
        // A leading period starts an extension too.
        {".bashrc", "file:///t/x.bashrc", ".bashrc"},
        {".pdf", "file:///t/src.pdf", ".pdf"},
        {"x", "file:///t/.pdf", "x.pdf"},
        {"name.", "file:///t/x.pdf", "name..pdf"},
        {"Ünïcode.ÄB", "file:///t/x.%C3%A4b", "Ünïcode.ÄB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShareItems::withExtension(c.name, *URL::URLWithString(c.from)), c.expected)
            << c.name << " from " << c.from;
    }
}

}  // namespace
