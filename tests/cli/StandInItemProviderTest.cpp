#include "cli/ProviderThread.h"
#include "cli/StandInItemProvider.h"

#include "tests/cli/Describe.h"
#include "tests/support/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using cli::StandInItemProvider;

// What one handler call saw.
struct Load {
    std::string item;  // described; "none" when no item came
    std::optional<NSError> error;
    bool onCallerThread = false;
    bool beforeReturn = false;  // the handler ran before the load call returned
};

Load loadItem(StandInItemProvider& provider, const std::string& type) {
    std::promise<Load> done;
    std::atomic<bool> returned = false;
    const auto caller = std::this_thread::get_id();
    provider.loadItemForTypeIdentifier(
        type, nullptr,
        [&done, &returned, caller](std::optional<NSSecureCoding> item,
                                   std::optional<NSError> error) {
            done.set_value({item ? describe::item(*item) : "none", std::move(error),
                            std::this_thread::get_id() == caller, !returned});
        });
    returned = true;
    return done.get_future().get();
}

// Waits until everything queued on the provider thread so far, and what it does after its
// handler, is done.
void drainProviderThread() {
    std::promise<void> drained;
    cli::runOnProviderThread([&drained] { drained.set_value(); });
    drained.get_future().get();
}

TEST(StandInItemProviderTest, DeliversTheEntryOfTheFirstConformingTypeBeforeItReturns) {
    StandInItemProvider provider(
        {"com.example.custom", "public.file-url", "public.url", "public.plain-text", "public.data"},
        {{"com.example.custom", NSSecureCoding(std::string("custom"))},
         {"public.url", NSSecureCoding(std::string("a link"))},
         {"public.plain-text", NSSecureCoding(NSAttributedString{"styled"})},
         {"public.data", NSError{"TestDomain", 7, "The data is gone."}}},
        {}, std::nullopt);

    struct Case {
        std::string asked;
        std::string item;
        std::string error;  // the description, "" for none
    };
    const std::vector<Case> cases = {
        {"com.example.custom", "text \"custom\"", ""},
        {"public.plain-text", "attributedText \"styled\"", ""},
        {"public.text", "attributedText \"styled\"", ""},
        // public.file-url comes first and conforms to public.url, but has no entry: the load
        // fails rather than going on to a later type.
        {"public.url", "none", "The provider has no item of type public.file-url."},
        {"public.data", "none", "The provider has no item of type public.file-url."},
        // Only the spelling matches an undeclared identifier.
        {"COM.EXAMPLE.CUSTOM", "none",
         "The provider has no type conforming to COM.EXAMPLE.CUSTOM."},
        {"public.image", "none", "The provider has no type conforming to public.image."},
    };
    // The provider answers whether it has an item from its own list, as the load finds the type.
    const auto answersAsItLoads = [](StandInItemProvider& p, const Case& c) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(p.hasItemConformingToTypeIdentifier(c.asked),
                  c.error.find("no type conforming") == std::string::npos);
        const Load load = loadItem(p, c.asked);
        EXPECT_EQ(load.item, c.item);
        EXPECT_EQ(load.error ? load.error->localizedDescription : "", c.error);
        EXPECT_TRUE(load.onCallerThread);
        EXPECT_TRUE(load.beforeReturn);
    };
    for (const auto& c : cases) {
        answersAsItLoads(provider, c);
    }

    // A dynamic type is data of unknown kind, and a declared one is found in any letter case.
    StandInItemProvider dynamic({"dyn.ext.xyz", "PUBLIC.PLAIN-TEXT"},
                                {{"dyn.ext.xyz", NSSecureCoding(std::string("unknown"))},
                                 {"PUBLIC.PLAIN-TEXT", NSSecureCoding(std::string("text"))}},
                                {}, std::nullopt);
    const std::vector<Case> dynamicCases = {
        {"DYN.EXT.XYZ", "text \"unknown\"", ""},
        {"public.item", "text \"unknown\"", ""},
        {"public.content", "text \"text\"", ""},
        {"public.plain-text", "text \"text\"", ""},
        {"dyn.ext.xy", "none", "The provider has no type conforming to dyn.ext.xy."},
        {"public.url", "none", "The provider has no type conforming to public.url."},
    };
    for (const auto& c : dynamicCases) {
        answersAsItLoads(dynamic, c);
    }

    StandInItemProvider errorOnly(
        {"public.data"}, {{"public.data", NSError{"TestDomain", 7, "Gone."}}}, {}, std::nullopt);
    const Load failed = loadItem(errorOnly, "public.item");
    EXPECT_EQ(failed.item, "none");
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain, "TestDomain");
    EXPECT_EQ(failed.error->code, 7);
    EXPECT_EQ(failed.error->localizedDescription, "Gone.");
}

// A provider that serves one share hands an entry over at the share's last load of it, and copies
// it for a load that a later one of the share's may follow.
TEST(StandInItemProviderTest, ServingOneShareHandsAnEntryOverAtItsLastLoad) {
    struct Step {
        std::string asked;
        std::string item;
        bool stillHeld;  // whether items() holds the entry after the load
    };
    struct Case {
        std::string name;
        std::string type;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"plain text: nothing of the share loads it later",
         "public.plain-text",
         {{"public.text", "text \"shared\"", true},  // not one of the share's loads
          {"public.plain-text", "text \"shared\"", false}}},
        // The file copier's load of a file URL comes after the reader's load of a URL, and reaches
        // the same entry.
        {"file URL: the URL load is not the last",
         "public.file-url",
         {{"public.url", "text \"shared\"", true}, {"public.file-url", "text \"shared\"", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInItemProvider provider({c.type}, {{c.type, NSSecureCoding(std::string("shared"))}},
                                     {}, std::nullopt, StandInItemProvider::Readers::oneShare);
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.asked);
            EXPECT_EQ(loadItem(provider, step.asked).item, step.item);
            EXPECT_EQ(provider.items().contains(c.type), step.stillHeld);
        }
    }
}

class FileRepresentationTest : public testing::Test {
  protected:
    FileRepresentationTest() {
        fixture::writeFile(source / "page.pdf", "%PDF-1.7");
        std::filesystem::create_directory(temporary.path() / "sub");
        const char* previous = std::getenv("TMPDIR");
        previousTMPDIR = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("TMPDIR", (temporary.path() / "sub").c_str(), 1);
    }
    ~FileRepresentationTest() override {
        if (previousTMPDIR) {
            setenv("TMPDIR", previousTMPDIR->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // What the handler saw of the file while it ran.
    struct Seen {
        std::optional<URL> url;
        std::optional<NSError> error;
        std::string content;
        bool onProviderThread = false;
    };

    Seen load(StandInItemProvider& provider, const std::string& type) {
        std::promise<Seen> done;
        provider.loadFileRepresentationForTypeIdentifier(
            type, [&done](std::optional<URL> url, std::optional<NSError> error) {
                Seen seen{url, std::move(error), "", cli::isProviderThread()};
                if (url) {
                    seen.content = fixture::readFile(url->path());
                }
                done.set_value(std::move(seen));
            });
        Seen seen = done.get_future().get();
        drainProviderThread();
        return seen;
    }

    std::vector<std::filesystem::path> leftInTemporaryFolder() const {
        std::vector<std::filesystem::path> left;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path() / "sub")) {
            left.push_back(entry.path());
        }
        return left;
    }

    // What the copy of a file representation holds while the handler runs.
    struct Copied {
        std::optional<std::string> name;   // the copy's name; nothing when no URL came
        std::filesystem::path folder;      // the folder that holds the copy
        std::vector<std::string> entries;  // inside a copied folder, "/" after folders
        std::string content;               // of a copied file
    };

    Copied copyOf(const std::string& path) {
        StandInItemProvider provider({"public.data"}, {}, {{"public.data", path}}, std::nullopt);
        std::promise<Copied> done;
        provider.loadFileRepresentationForTypeIdentifier(
            "public.data", [&done](std::optional<URL> url, std::optional<NSError>) {
                Copied copied;
                if (url) {
                    const std::filesystem::path copy = url->path();
                    copied.name = url->lastPathComponent();
                    copied.folder = copy.parent_path();
                    if (std::filesystem::is_directory(copy)) {
                        for (const auto& entry :
                             std::filesystem::recursive_directory_iterator(copy)) {
                            copied.entries.push_back(
                                std::filesystem::relative(entry.path(), copy).string() +
                                (entry.is_directory() ? "/" : ""));
                        }
                        std::sort(copied.entries.begin(), copied.entries.end());
                    } else {
                        copied.content = fixture::readFile(copy);
                    }
                }
                done.set_value(std::move(copied));
            });
        Copied copied = done.get_future().get();
        drainProviderThread();
        return copied;
    }

    fixture::TemporaryFolder source;
    fixture::TemporaryFolder temporary;
    std::optional<std::string> previousTMPDIR;
};

TEST_F(FileRepresentationTest, HandsOverATemporaryCopyThatIsGoneOnceTheHandlerReturns) {
    StandInItemProvider provider({"com.adobe.pdf", "public.file-url"}, {},
                                 {{"com.adobe.pdf", source / "page.pdf"}}, "page.pdf");
    const Seen seen = load(provider, "public.data");

    ASSERT_TRUE(seen.url) << (seen.error ? seen.error->localizedDescription : "");
    EXPECT_FALSE(seen.error);
    EXPECT_TRUE(seen.onProviderThread);
    EXPECT_EQ(seen.content, "%PDF-1.7");
    EXPECT_EQ(seen.url->lastPathComponent(), "page.pdf");
    const std::filesystem::path copy = seen.url->path();
    EXPECT_EQ(copy.parent_path().parent_path(), temporary.path() / "sub");
    EXPECT_NE(copy, source / "page.pdf");
    EXPECT_TRUE(leftInTemporaryFolder().empty());
    EXPECT_EQ(fixture::readFile(source / "page.pdf"), "%PDF-1.7");  // the original stays
}

TEST_F(FileRepresentationTest, GivesNoURLAndAnErrorWhenThereIsNothingToCopy) {
    StandInItemProvider provider(
        {"public.file-url", "com.adobe.pdf"}, {},
        {{"com.adobe.pdf", source / "page.pdf"}, {"public.json", source / "gone.json"}},
        std::nullopt);
    // public.file-url conforms to public.data and comes first, without a file of its own.
    for (const std::string type : {"public.data", "public.image", "public.json"}) {
        SCOPED_TRACE(type);
        const Seen seen = load(provider, type);
        EXPECT_FALSE(seen.url);
        EXPECT_TRUE(seen.error);
        EXPECT_TRUE(seen.onProviderThread);
    }

    StandInItemProvider removed({"public.json"}, {}, {{"public.json", source / "gone.json"}},
                                std::nullopt);
    const Seen seen = load(removed, "public.json");
    EXPECT_FALSE(seen.url);
    ASSERT_TRUE(seen.error);
    EXPECT_EQ(seen.error->domain, "NSPOSIXErrorDomain");
    EXPECT_TRUE(leftInTemporaryFolder().empty());
}

// A path that ends in "/..", "/." or "/" names what it resolves to: the copy takes that one's name,
// in a fresh folder of its own, never the temporary folder itself, and is gone after the handler.
// A link is copied as what it leads to, under its own name; a path with no name to copy under,
// or that leads nowhere, gives no URL.
TEST_F(FileRepresentationTest, CopiesWhatAPathResolvesToUnderItsOwnNameInAFreshFolder) {
    namespace fs = std::filesystem;
    fs::create_directories(source / "album/sub");
    fs::create_directories(source / "album/locked");
    fixture::writeFile(source / "album/cover.png", "png");
    fixture::writeFile(source / "album/locked/inside.txt", "kept");
    fs::permissions(source / "album/locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
    fs::create_symlink(source / "page.pdf", source / "link.pdf");
    fs::create_symlink("nowhere", source / "dangling");
    const std::vector<std::string> album = {"cover.png", "locked/", "locked/inside.txt", "sub/"};

    struct Case {
        std::string path;
        std::optional<std::string> name;
        std::vector<std::string> entries = {};
        std::string content = {};
    };
    const std::vector<Case> cases = {
        {source / "album/sub/..", "album", album},
        {source / "album/.", "album", album},
        {source / "album/", "album", album},
        {source / "link.pdf", "link.pdf", {}, "%PDF-1.7"},
        {source / "album/sub/../../page.pdf", "page.pdf", {}, "%PDF-1.7"},
        {"/", std::nullopt},
        {"/tmp/../..", std::nullopt},
        {source / "dangling", std::nullopt},
        {source / "page.pdf/..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Copied copied = copyOf(c.path);
        EXPECT_EQ(copied.name, c.name);
        if (copied.name) {
            EXPECT_EQ(copied.folder.parent_path(), temporary.path() / "sub");
            EXPECT_EQ(copied.entries, c.entries);
            EXPECT_EQ(copied.content, c.content);
        }
        EXPECT_TRUE(leftInTemporaryFolder().empty());
    }
    fs::permissions(source / "album/locked", fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
