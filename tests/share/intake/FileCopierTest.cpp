#include "share/ShareItems.h"
#include "tests/support/Doubles.h"
#include "tests/support/Fixture.h"
#include "tests/support/RunOnMain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using doubles::FileManagerDouble;
using doubles::TestProvider;
using fixture::runOnMain;
namespace fs = std::filesystem;

std::string describe(const ShareItems::Copy& copy) {
    switch (copy.kind()) {
        case ShareItems::Copy::Case::file:
            return "file " + copy.url()->path();
        case ShareItems::Copy::Case::folder:
            return "folder";
        case ShareItems::Copy::Case::unreadable:
            return "unreadable";
    }
    return "?";
}

class FileCopierTest : public testing::Test {
  protected:
    ShareItems::Copy copy(std::shared_ptr<NSItemProvider> provider) {
        return runOnMain(ShareItems::copy(std::move(provider), into));
    }

    // A provider of nothing but a file representation of `type`, written from a fixture file
    // with the content "content".
    std::shared_ptr<TestProvider> representationProvider(const std::string& type,
                                                         const std::string& temporaryName) {
        fixture::writeFile(folder / "source", "content");
        auto provider = std::make_shared<TestProvider>();
        provider->types = {type};
        provider->fileRepresentations.emplace(type, folder / "source");
        provider->temporaryName = temporaryName;
        return provider;
    }

    fixture::TemporaryFolder folder;
    URL into = URL::fileURLWithPath(folder / "share/files/0", true);
    std::shared_ptr<FileManagerDouble> manager = std::make_shared<FileManagerDouble>();
    doubles::DefaultManager useDouble{manager};
};

TEST_F(FileCopierTest, CopiesAFileThroughItsOwnURLUnderItsOwnName) {
    fixture::writeFile(folder / "Notes.txt", "notes");
    const auto result = copy(doubles::fileURLProvider(folder / "Notes.txt"));
    EXPECT_EQ(describe(result), "file " + folder / "share/files/0/Notes.txt");
    EXPECT_EQ(fixture::readFile(folder / "share/files/0/Notes.txt"), "notes");
}

TEST_F(FileCopierTest, AFolderIsNotCopiedAndItsDestinationNotCreated) {
    fs::create_directory(folder / "Photos");
    fixture::writeFile(folder / "Photos/a.jpg", "a");
    EXPECT_EQ(describe(copy(doubles::fileURLProvider(folder / "Photos", true))), "folder");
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
            provider->types.push_back(UTType::fileURL().identifier());
            provider->items.emplace(UTType::fileURL().identifier(), *c.fileURLItem);
        }
        EXPECT_EQ(describe(copy(provider)), "file " + folder / "share/files/0/Page.pdf");
        EXPECT_EQ(provider->fileRepresentationRequests(),
                  std::vector<std::string>{"com.adobe.pdf"});
    }
}

TEST_F(FileCopierTest, NamesTheCopyFromTheCleanedSuggestedName) {
    struct Case {
        std::optional<std::string> suggestedName;
        std::string temporaryName;
        std::string expected;
    };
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggestedName ? "\"" + *c.suggestedName + "\"" : "no name");
        fs::remove_all(folder / "share");
        auto provider = representationProvider("com.adobe.pdf", c.temporaryName);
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
    dropping->dropsHandler = true;
    EXPECT_EQ(describe(copy(dropping)), "unreadable");
    EXPECT_FALSE(fs::exists(folder / "share"));
}

TEST_F(FileCopierTest, AnExistingItemAtTheDestinationIsLeftAlone) {
    fixture::writeFile(folder / "Notes.txt", "new");
    fs::create_directories(folder / "share/files/0");
    fixture::writeFile(folder / "share/files/0/Notes.txt", "old");
    EXPECT_EQ(describe(copy(doubles::fileURLProvider(folder / "Notes.txt"))), "unreadable");
    EXPECT_EQ(fixture::readFile(folder / "share/files/0/Notes.txt"), "old");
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
        auto double_ = std::make_shared<FileManagerDouble>();
        double_->refusesAccess = c.refused;
        if (!c.failing.empty()) {
            double_->fail(c.failing);
        }
        doubles::DefaultManager use(double_);
        const auto path = c.isFolder ? folder / "Notes" : folder / "Notes.txt";
        EXPECT_EQ(describe(copy(doubles::fileURLProvider(path, c.isFolder))), c.expected);
        EXPECT_EQ(double_->count("start"), 1);
        EXPECT_EQ(double_->count("stop"), c.refused ? 0 : 1);
    }
}

TEST(WithExtension, AppendsTheURLsExtensionUnlessTheNameEndsInIt) {
    struct Case {
        std::string name;
        std::string from;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Report", "file:///t/x.pdf", "Report.pdf"},
        {"Report.PDF", "file:///t/x.pdf", "Report.PDF"},
        {"Report.pdf", "file:///t/x.PDF", "Report.pdf"},
        {"Report.pdf", "file:///t/x", "Report.pdf"},
        {"Archive.tar", "file:///t/x.gz", "Archive.tar.gz"},
        {".bashrc", "file:///t/x.bashrc", ".bashrc.bashrc"},
        {"Ünïcode.ÄB", "file:///t/x.%C3%A4b", "Ünïcode.ÄB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShareItems::withExtension(c.name, *URL::URLWithString(c.from)), c.expected)
            << c.name << " from " << c.from;
    }
}

}  // namespace
