/*
 * Runs MailboxWriterAccess::post against real folders on disk and checks what it leaves there,
 * what it logs and the order of its file operations. A post builds the share in a folder whose
 * name ends in .partial, adds numbered copies of the files and a share.json, flushes them, and
 * then renames the folder to its bare identifier. The tests fill a ShareItems, post it on the main
 * thread, and then read the mailbox folder and the memory sink. Where a step has to fail or the
 * order matters, a FileManagerDouble becomes the default manager before the post.
 */
#include "share/ShareViewController.h"
#include "tests/support/Doubles.h"
#include "tests/support/Fixture.h"
#include "tests/support/MailboxWriterAccess.h"
#include "tests/support/RunOnMain.h"

#include <os/Log.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using doubles::FileManagerDouble;
using doubles::TestProvider;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string kGroup(ShareViewController::kApplicationGroup);

// Everything under a folder: relative path to content, with folders as "<folder>".
std::map<std::string, std::string> tree(const fs::path& root) {
    // A map keeps the names sorted whatever order the disk lists them in, so results compare
    // directly with literals. A root that does not exist gives an empty map.
    std::map<std::string, std::string> found;
    if (!fs::exists(root)) {
        return found;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto name = fs::relative(entry.path(), root).string();
        found[name] = entry.is_directory() ? "<folder>" : fixture::readFile(entry.path());
    }
    return found;
}

ShareItems::Link link(const char* url, std::optional<std::string> title = std::nullopt) {
    return {*URL::URLWithString(url), std::move(title)};
}

// With nothing given to it, this provider yields no file: a post counts it in the total but copies
// nothing, as in "0 of 2 file(s)" for two of them.
std::shared_ptr<TestProvider> unreadableProvider() {
    return std::make_shared<TestProvider>();
}

// The group container is a path inside the temporary folder that SetUp registers but does not
// create, so a test can see whether a post made it. Registration and sink are both process-wide
// and are undone in TearDown.
class MailboxWriterTest : public testing::Test {
  protected:
    void SetUp() override {
        NSFileManager::setGroupContainer(kGroup, URL::fileURLWithPath(container, true));
        os::setSink(log);
    }
    void TearDown() override {
        NSFileManager::setGroupContainer(kGroup, std::nullopt);
        os::setSink(nullptr);
    }

    void post(ShareItems items) { fixture::runOnMain(MailboxWriterAccess::post(std::move(items))); }

    // The names of the folders in the mailbox.
    std::vector<std::string> shareFolders() const {
        std::vector<std::string> names;
        if (fs::exists(mailbox)) {
            for (const auto& entry : fs::directory_iterator(mailbox)) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // A file and a folder to share, made in the test's folder.
    std::string sharedFile(const std::string& name, const std::string& content) {
        fixture::writeFile(folder / name, content);
        return folder / name;
    }

    // Must stay ahead of container and mailbox, which are initialised from it in order of
    // declaration.
    fixture::TemporaryFolder folder;
    std::string container = folder / "group";
    fs::path mailbox = fs::path(container) / "JotFlareShares";
    std::shared_ptr<os::MemorySink> log = std::make_shared<os::MemorySink>();
};

TEST_F(MailboxWriterTest, PostsTheRecordAsOneCompleteShareFolder) {
    // The record is a function so that its files are made only when its case runs. The files map
    // leaves out share.json, which is compared as JSON on its own.
    struct Case {
        std::string name;
        std::function<ShareItems()> record;
        json expected;
        std::map<std::string, std::string> files;  // under the share folder
        std::string logged;
    };
    fs::create_directories(folder / "Photos");
    // A file without its owner's read bit is copied by root alone; for anyone else it is
    // unreadable, counted but not copied.
    const bool root = geteuid() == 0;
    // The five shared items of the modes case have the numbers 0 to 4, and a number is not reused
    // when its copy fails. So 1 (a dangling link) and 2 (a link to a fifo) have no folder, while 0
    // holds the content of the link's target under the link's own name.
    std::map<std::string, std::string> modeFiles = {
        {"files", "<folder>"},   {"files/0", "<folder>"},  {"files/0/link.txt", "T"},
        {"files/4", "<folder>"}, {"files/4/program", "P"},
    };
    if (root) {
        modeFiles["files/3"] = "<folder>";
        modeFiles["files/3/not-for-owner"] = "N";
    }
    // In nlohmann::json a braced list of pairs that each start with a string becomes an object, so
    // empty lists are spelled json::array(). A shared folder is counted in "folders" and in the
    // total but not copied: for a.txt, Photos and b.pdf the copies are files/0 and files/2, logged
    // as 2 of 3. Text made of one space still counts as text.
    const std::vector<Case> cases = {
        {"text only",
         [] {
             ShareItems items;
             items.setText("Hello world");
             return items;
         },
         {{"text", "Hello world"}, {"links", json::array()}, {"folders", 0}},
         {},
         "Shared items posted: 0 link(s), 0 of 0 file(s), text true"},
        {"links only, with and without a title",
         [] {
             ShareItems items;
             items.setLinks(
                 {link("https://example.com/a/b?c=d/e", "Title"), link("http://example.com/")});
             return items;
         },
         {{"text", ""},
          {"links",
           {{{"url", "https://example.com/a/b?c=d/e"}, {"title", "Title"}},
            {{"url", "http://example.com/"}}}},
          {"folders", 0}},
         {},
         "Shared items posted: 2 link(s), 0 of 0 file(s), text false"},
        {"three files, the second a folder",
         [this] {
             ShareItems items;
             items.files = {doubles::fileURLProvider(sharedFile("a.txt", "A")),
                            doubles::fileURLProvider(folder / "Photos", true),
                            doubles::fileURLProvider(sharedFile("b.pdf", "B"))};
             return items;
         },
         {{"text", ""}, {"links", json::array()}, {"folders", 1}},
         {{"files", "<folder>"},
          {"files/0", "<folder>"},
          {"files/0/a.txt", "A"},
          {"files/2", "<folder>"},
          {"files/2/b.pdf", "B"}},
         "Shared items posted: 0 link(s), 2 of 3 file(s), text false"},
        {"shared files that are links, a fifo and modes that copies must not carry",
         [this] {
             fs::create_symlink(sharedFile("target.txt", "T"), folder / "link.txt");
             fs::create_symlink(folder / "missing", folder / "dangling");
             // A plain open of a fifo for reading waits for a writer, and none comes here, so a
             // post that tried it would hang this test.
             mkfifo((folder / "fifo").c_str(), 0644);
             fs::create_symlink(folder / "fifo", folder / "fifo-link");
             sharedFile("not-for-owner", "N");
             // Mode 0044 lets group and others read but not the owner. The owner's bits decide for
             // the owner, so this process is refused unless it is root.
             fs::permissions(folder / "not-for-owner", static_cast<fs::perms>(0044));
             sharedFile("program", "P");
             fs::permissions(folder / "program", static_cast<fs::perms>(04755));
             ShareItems items;
             items.setText("t");
             items.files = {doubles::fileURLProvider(folder / "link.txt"),
                            doubles::fileURLProvider(folder / "dangling"),
                            doubles::fileURLProvider(folder / "fifo-link"),
                            doubles::fileURLProvider(folder / "not-for-owner"),
                            doubles::fileURLProvider(folder / "program")};
             return items;
         },
         {{"text", "t"}, {"links", json::array()}, {"folders", 0}},
         modeFiles,
         std::string("Shared items posted: 0 link(s), ") + (root ? "3" : "2") +
             " of 5 file(s), text true"},
        {"a fifo alone, whose copy fails after its folder was made",
         [this] {
             mkfifo((folder / "lone-fifo").c_str(), 0644);
             ShareItems items;
             items.files = {doubles::fileURLProvider(folder / "lone-fifo")};
             return items;
         },
         {{"text", ""}, {"links", json::array()}, {"folders", 0}},
         {},
         "Shared items posted: 0 link(s), 0 of 1 file(s), text false"},
        {"every file unreadable",
         [] {
             ShareItems items;
             items.setText(" ");
             items.files = {unreadableProvider(), unreadableProvider()};
             return items;
         },
         {{"text", " "}, {"links", json::array()}, {"folders", 0}},
         {},
         "Shared items posted: 0 link(s), 0 of 2 file(s), text true"},
        {"text that JSON must escape",
         [] {
             ShareItems items;
             // The literal is split before the "e" because a hex escape takes every hex digit that
             // follows, so \x9F and "e" together would be read as one number.
             items.setText(
                 "Gr\xC3\xBC\xC3\x9F"
                 "e \"quoted\"\n\\ \t\x01 a/b");
             items.setLinks({link("https://example.com/%E2%80%8B", "\xF0\x9F\x98\x80")});
             return items;
         },
         {{"text",
           "Gr\xC3\xBC\xC3\x9F"
           "e \"quoted\"\n\\ \t\x01 a/b"},
          {"links", {{{"url", "https://example.com/%E2%80%8B"}, {"title", "\xF0\x9F\x98\x80"}}}},
          {"folders", 0}},
         {},
         "Shared items posted: 1 link(s), 0 of 0 file(s), text true"},
    };
    // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b. A leftover .partial name would not match.
    const std::regex shareName(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mailbox);
        log = std::make_shared<os::MemorySink>();
        os::setSink(log);

        post(c.record());

        const auto names = shareFolders();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], shareName)) << names[0];
        auto content = tree(mailbox / names[0]);
        ASSERT_EQ(content.count("share.json"), 1u);
        const std::string shareFile = content["share.json"];
        content.erase("share.json");
        // Parsing compares the meaning, whatever the order of the keys; the two searches after it
        // look at the raw bytes. A newline inside the text is written as an escape, so a raw one
        // could only come from indented output.
        EXPECT_EQ(json::parse(shareFile), c.expected);
        EXPECT_EQ(shareFile.find("\\/"), std::string::npos) << "slashes must not be escaped";
        EXPECT_EQ(shareFile.find('\n'), std::string::npos) << "compact";
        EXPECT_EQ(content, c.files);
        EXPECT_EQ(log->messages(), std::vector<std::string>{c.logged});
    }
}

TEST_F(MailboxWriterTest, WithoutAGroupContainerNothingIsWritten) {
    NSFileManager::setGroupContainer(kGroup, std::nullopt);
    ShareItems items;
    items.setText("Hello");
    post(items);
    EXPECT_FALSE(fs::exists(container));
    EXPECT_EQ(log->messages(),
              std::vector<std::string>{"Shared items not posted: no group container"});
}

// Anyone who can enter the owner's home must not read a share: what the post makes is the owner's
// alone, whatever the umask; what was there keeps its mode.
TEST_F(MailboxWriterTest, APostIsClosedToEveryoneButItsOwner) {
    // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID
    // and sticky. If stat fails, the zeroed status gives mode 0, which matches none of the
    // expected modes.
    const auto modeOf = [](const fs::path& path) {
        struct stat status = {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> container;  // of a container that is there already
        std::optional<mode_t> mailbox;    // of a mailbox that is there already
    };
    // An empty mode means that the folder is absent and the post must make it with 0700. In the
    // last case a container of 0755 and a mailbox of 0751 keep those modes while the new share
    // folder inside still gets 0700. A case with a mailbox also needs a container, as
    // create_directory makes one level only.
    for (const Case& c :
         {Case{"nothing there, umask 0", 0, {}, {}}, Case{"nothing there, umask 022", 022, {}, {}},
          Case{"a container there", 0, 0755, {}}, Case{"a mailbox there", 022, 0755, 0751}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(container);
        if (c.container) {
            fs::create_directory(container);
            // Set separately because the mode of a new folder is narrowed by the umask, and this
            // call is not.
            fs::permissions(container, static_cast<fs::perms>(*c.container));
        }
        if (c.mailbox) {
            fs::create_directory(mailbox);
            fs::permissions(mailbox, static_cast<fs::perms>(*c.mailbox));
        }
        // The umask belongs to the whole process, so it is changed only around the post and put
        // back before the checks.
        const mode_t previous = ::umask(c.umask);
        ShareItems items;
        items.setText("private");
        post(items);
        ::umask(previous);

        EXPECT_EQ(modeOf(container), c.container.value_or(0700));
        EXPECT_EQ(modeOf(mailbox), c.mailbox.value_or(0700));
        const auto names = shareFolders();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(modeOf(mailbox / names[0]), 0700u);
    }
}

TEST_F(MailboxWriterTest, AFailedStepLeavesNoFolderOfTheShare) {
    struct Case {
        std::vector<std::pair<std::string, int>> failing;  // operation and its call number
        std::string logged;
        bool posted;
        std::vector<std::string> remaining;  // what the one folder left holds, when there is one
    };
    // The post of a text and two files makes, in order: the share folder, then per file its
    // folder and its copy (whose flush it starts), a flush of each file's folder (which waits for
    // its copy), the share file, three
    // flushes ("files", the share file, the share folder), the rename, and two flushes after it.
    // A copy whose folder cannot be flushed is dropped, with its number, as is the number of a
    // copy that failed; the share goes on.
    const std::string posted1of2 = "Shared items posted: 0 link(s), 1 of 2 file(s), text true";
    const std::vector<std::string> onlyA = {"files", "files/0", "files/0/a.txt", "share.json"};
    const std::vector<std::string> onlyB = {"files", "files/1", "files/1/b.txt", "share.json"};
    const std::vector<std::string> both = {"files",   "files/0",       "files/0/a.txt",
                                           "files/1", "files/1/b.txt", "share.json"};
    // The numbers follow that order. Synchronize 1 and 2 are files/0 and files/1, so each costs
    // one file; 3 and 5 are "files" and the share folder, so each ends the post; 6 comes after the
    // rename, when the share is already in place, and is still logged as posted. Where "remove"
    // fails too, the clean-up cannot take the unfinished folder away, and the log keeps the first
    // error.
    const std::vector<Case> cases = {
        {{{"createDirectory", 1}},
         "Shared items not posted: Injected failure of createDirectory 1.",
         false,
         {}},
        {{{"createDirectory", 2}}, posted1of2, true, onlyB},
        {{{"copy", 1}}, posted1of2, true, onlyB},
        {{{"copy", 2}}, posted1of2, true, onlyA},
        {{{"write", 1}}, "Shared items not posted: Injected failure of write 1.", false, {}},
        {{{"synchronize", 1}}, posted1of2, true, onlyB},
        {{{"synchronize", 2}}, posted1of2, true, onlyA},
        {{{"synchronize", 3}},
         "Shared items not posted: Injected failure of synchronize 3.",
         false,
         {}},
        {{{"synchronize", 5}},
         "Shared items not posted: Injected failure of synchronize 5.",
         false,
         {}},
        {{{"synchronize", 6}},
         "Shared items posted: 0 link(s), 2 of 2 file(s), text true",
         true,
         both},
        {{{"move", 1}}, "Shared items not posted: Injected failure of move 1.", false, {}},
        {{{"write", 1}, {"remove", 1}},
         "Shared items not posted: Injected failure of write 1.",
         false,
         {"files", "files/0", "files/0/a.txt", "files/1", "files/1/b.txt"}},
        {{{"move", 1}, {"remove", 1}},
         "Shared items not posted: Injected failure of move 1.",
         false,
         {"files", "files/0", "files/0/a.txt", "files/1", "files/1/b.txt", "share.json"}},
    };
    const auto a = sharedFile("a.txt", "A");
    const auto b = sharedFile("b.txt", "B");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged + " after " + testing::PrintToString(c.failing));
        fs::remove_all(mailbox);
        log = std::make_shared<os::MemorySink>();
        os::setSink(log);
        // A new double for each case starts the call numbers at 1 again. The failures have to be
        // set before the post.
        auto manager = std::make_shared<FileManagerDouble>();
        for (const auto& [operation, n] : c.failing) {
            manager->fail(operation, n);
        }
        doubles::DefaultManager use(manager);

        ShareItems items;
        items.setText("t");
        items.files = {doubles::fileURLProvider(a), doubles::fileURLProvider(b)};
        post(items);

        EXPECT_EQ(log->messages(), std::vector<std::string>{c.logged});
        const auto names = shareFolders();
        if (c.remaining.empty()) {
            EXPECT_TRUE(names.empty()) << testing::PrintToString(names);
        } else {
            ASSERT_EQ(names.size(), 1u);
            // A UUID has 36 characters: 32 digits and 4 hyphens. With ".partial" it has 44, so the
            // length tells a posted folder from an unfinished one that could not be removed.
            EXPECT_EQ(names[0].size() == 36, c.posted) << names[0];
            std::vector<std::string> remaining;
            // The names come out sorted, so the expected lists must be in sorted order too.
            for (const auto& [name, content] : tree(mailbox / names[0])) {
                remaining.push_back(name);
            }
            EXPECT_EQ(remaining, c.remaining);
        }
    }
}

TEST_F(MailboxWriterTest, AShareObjectThatCannotBeSerialisedIsNotPosted) {
    ShareItems items;
    // The byte 0xFF never occurs in UTF-8, so this text cannot be written as valid JSON.
    items.setText("not UTF-8: \xFF");
    post(items);
    EXPECT_TRUE(shareFolders().empty());
    const auto messages = log->messages();
    ASSERT_EQ(messages.size(), 1u);
    // With position 0, rfind can match only at the start, so this is a prefix test. A reason must
    // follow the prefix, but its wording is left open.
    EXPECT_EQ(messages[0].rfind("Shared items not posted: ", 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), std::string("Shared items not posted: ").size());
}

// The share file is written as it is serialised: a file system that fails part of the way through
// (here the limit that the system sets on file sizes) leaves no share folder, and the log names
// the write, not the serialiser.
TEST_F(MailboxWriterTest, AShareFileThatFailsPartWayLeavesNoFolderOfTheShare) {
    ShareItems items;
    // Three times the limit set below, so the write of share.json has to stop part of the way,
    // while the one-byte a.txt is copied in full.
    items.setText(std::string(300'000, 'x'));
    items.files = {doubles::fileURLProvider(sharedFile("a.txt", "A"))};
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns
    // EFBIG instead, which is the "File too large" in the log.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit goes down. The hard one stays, so the process can raise the soft one
    // again without privileges after the post.
    struct rlimit small = before;
    small.rlim_cur = 100'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    post(items);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);

    EXPECT_TRUE(shareFolders().empty()) << testing::PrintToString(shareFolders());
    const auto messages = log->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(std::regex_match(messages[0],
                                 std::regex("Shared items not posted: The data couldn't be written "
                                            "to “.*/share\\.json”: File too large\\.")))
        << messages[0];
}

TEST_F(MailboxWriterTest, EverythingIsOnDiskBeforeTheFolderTakesItsFinalName) {
    auto manager = std::make_shared<FileManagerDouble>();
    doubles::DefaultManager use(manager);
    ShareItems items;
    items.setText("t");
    items.files = {doubles::fileURLProvider(sharedFile("a.txt", "A"))};
    post(items);

    const auto names = shareFolders();
    ASSERT_EQ(names.size(), 1u);
    std::vector<std::string> flushed;
    bool moved = false;
    for (const auto& call : manager->calls()) {
        if (call.operation == "move") {
            moved = true;
            flushed.push_back("<move>");
        } else if (call.operation == "synchronize") {
            flushed.push_back(fs::path(call.path).lexically_relative(container).string());
        }
    }
    ASSERT_TRUE(moved);
    const std::string p = "JotFlareShares/" + names[0] + ".partial";
    // What comes before <move> puts the contents on disk, each folder after what it holds. The two
    // flushes after it cover the mailbox, where the new name is recorded, and the container, which
    // has just gained the mailbox; "." is the container itself.
    EXPECT_EQ(flushed, (std::vector<std::string>{p + "/files/0", p + "/files", p + "/share.json", p,
                                                 "<move>", "JotFlareShares", "."}));
}

// The writer's own file work runs on the main thread; each copy runs on the general executor, and
// the next starts only once the writer has taken the last one back. The copies' flushes are
// waited for together, after the last copy.
TEST_F(MailboxWriterTest, CopiesRunOnTheGeneralExecutorOneAfterAnother) {
    auto manager = std::make_shared<FileManagerDouble>();
    doubles::DefaultManager use(manager);
    ShareItems items;
    items.setText("t");
    items.files = {doubles::fileURLProvider(sharedFile("a.txt", "A")),
                   doubles::fileURLProvider(sharedFile("b.txt", "B"))};
    post(items);

    const auto names = shareFolders();
    ASSERT_EQ(names.size(), 1u);
    std::vector<std::string> calls;
    for (const auto& call : manager->calls()) {
        if (call.operation != "resourceValues" && call.operation != "start" &&
            call.operation != "stop") {
            calls.push_back(call.operation + " " +
                            fs::path(call.path).lexically_relative(mailbox).string() +
                            (call.onGeneralExecutor ? " (general)" : " (main)"));
        }
    }
    const std::string id = names[0];
    const std::string p = id + ".partial";
    // Here "." is the mailbox and ".." the container. The move is recorded under its target, hence
    // the bare identifier. The "files" folder has no createDirectory of its own, as it comes into
    // being with files/0.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "createDirectory " + p + " (main)",
                         "createDirectory " + p + "/files/0 (general)",
                         "copy " + p + "/files/0/a.txt (general)",
                         "createDirectory " + p + "/files/1 (general)",
                         "copy " + p + "/files/1/b.txt (general)",
                         "synchronize " + p + "/files/0 (main)",
                         "synchronize " + p + "/files/1 (main)",
                         "write " + p + "/share.json (main)",
                         "synchronize " + p + "/files (main)",
                         "synchronize " + p + "/share.json (main)",
                         "synchronize " + p + " (main)",
                         "move " + id + " (main)",
                         "synchronize . (main)",
                         "synchronize .. (main)",
                     }));
}

TEST_F(MailboxWriterTest, PostsAtTheSameMomentGetFoldersOfTheirOwn) {
    const auto a = sharedFile("a.txt", "A");
    // Both posts are spawned before the main executor is run, so their steps can interleave where
    // one waits for a copy. Each shares a.txt twice, and the numbered folders keep the two equal
    // names apart.
    for (int i = 0; i < 2; ++i) {
        ShareItems items;
        items.setText("share " + std::to_string(i));
        items.files = {doubles::fileURLProvider(a), doubles::fileURLProvider(a)};
        async::spawnDetached(async::mainExecutor(), MailboxWriterAccess::post(std::move(items)));
    }
    async::runMain();

    const auto names = shareFolders();
    ASSERT_EQ(names.size(), 2u);
    std::vector<std::string> texts;
    for (const auto& name : names) {
        texts.push_back(json::parse(fixture::readFile(mailbox / name / "share.json"))["text"]);
        EXPECT_EQ(fixture::readFile(mailbox / name / "files/1/a.txt"), "A");
    }
    // The folder names are random and the listing has no fixed order, so the texts are sorted
    // before they are compared.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"share 0", "share 1"}));
    EXPECT_EQ(log->messages().size(), 2u);
}

}  // namespace
