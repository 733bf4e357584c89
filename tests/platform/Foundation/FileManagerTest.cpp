/*
 * Exercises NSFileManager on the real file system: copying, moving, removing, creating folders,
 * writing data, flushing and reading resource values, including the errors they report. Most tests
 * build items in a temporary folder, take a text snapshot with tree(), run one operation and
 * compare a second snapshot, so that unwanted changes show as well as missing ones. Tables of
 * cases share the fixture's manager and error object, and many cases get a folder of their own.
 * Some tests change state of the whole process, such as the umask, resource limits or the default
 * manager, and must put it back before they end. Where root's rights would hide the result, the
 * work runs in a forked child with an ordinary user's id.
 */
#include <Foundation/Data.h>
#include <Foundation/FileTree.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager+Synchronization.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/URL.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with everything in it afterwards.
class TemporaryFolder {
  public:
    // mkdtemp replaces the six X's in the string's own buffer and makes the folder with mode 0700.
    // If it fails, path_ stays empty, made() tells so, and the destructor does nothing.
    explicit TemporaryFolder(const fs::path& under = fs::temp_directory_path()) {
        std::string pattern = (under / "file-manager-test.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        if (path_.empty()) {
            return;
        }
        // Read-only folders made by a test must open up before their entries can go.
        std::error_code ignored;
        // With an error code the iterator does not throw; if the folder cannot be opened it equals
        // the end iterator at once. The walk enters a folder only on the increment after visiting
        // it, so the permissions added in the body are in place before its entries are read.
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            // is_directory follows links, so a link to a folder would pass the first test. The
            // second one keeps the change of mode from reaching a folder outside the tree.
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // folder under the other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool made() const { return !path_.empty(); }
    // An empty name gives the folder itself with a final slash. When the folder could not be made,
    // the same expression gives "/", so made() has to be checked before the result is used.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    URL url(const std::string& name) const { return URL::fileURLWithPath(*this / name); }

  private:
    std::string path_;
};

// Sets the process's umask for one test, so that the modes of new items are known.
class Umask {
  public:
    // umask returns the mask it replaces, which the destructor sets again. The mask belongs to the
    // whole process, so it also applies to the files that the test makes itself while this object
    // lives.
    explicit Umask(mode_t mask) : previous_(umask(mask)) {}
    ~Umask() { umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t previous_;
};

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
    // The temporary stream flushes and closes at the end of this statement, before the mode is
    // set. That order lets a file end up without write permission for its owner, and makes the
    // mode exact whatever the umask is.
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat looks at the item itself, so a dangling link exists here, while fs::exists would follow it
// and say no. The tests need this to notice a link left at a destination.
bool exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

struct stat lstatOf(const std::string& path) {
    // Zeroed first, so that after a failed lstat, which is recorded without ending the test,
    // callers compare zeros and not leftover stack content.
    struct stat status = {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Gives the item (a link itself, not its target) a fixed access and modification time, with
// nanoseconds, so that a copy cannot match it by chance.
void setTimes(const std::string& path, long seconds) {
    // The first entry is the access time and the second the modification time. They differ by
    // 1,000 seconds and in their nanoseconds, so a copy that swaps them, or keeps whole seconds
    // only, does not pass.
    const timespec times[2] = {{seconds - 1000, 111111111}, {seconds, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The nanoseconds are not padded: 5 s and 7 ns reads "5.7", not "5.000000007". Different times
// still give different texts, which is enough for comparing, but the text is not a decimal number.
std::string show(const timespec& time) {
    return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

// Everything that a copy keeps of the tree at `path`, one line per item in name order: its path
// below `path`, kind, mode, and content or link target; modification times when asked.
void listTree(const std::string& path, const std::string& relative, bool withTimes,
              std::ostringstream& out) {
    // The item itself is described, not what it links to. Access times are left out of the
    // listing, because reading a file's content here may move them, and a second listing of an
    // untouched tree would then differ.
    const struct stat status = lstatOf(path);
    out << relative << " mode " << std::oct << (status.st_mode & 07777) << std::dec;
    if (withTimes) {
        out << " mtime " << show(status.st_mtim);
    }
    if (S_ISLNK(status.st_mode)) {
        out << " link -> " << fs::read_symlink(path).string() << "\n";
    } else if (S_ISREG(status.st_mode)) {
        out << " file \"" << readFile(path) << "\"\n";
    } else if (S_ISDIR(status.st_mode)) {
        out << " folder\n";
        // A directory iterator gives entries in no set order, and a copy may store them in another
        // order than its source. The sorted set makes the two texts comparable.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.insert(entry.path().filename().string());
        }
        for (const auto& name : names) {
            listTree(path + "/" + name, relative + "/" + name, withTimes, out);
        }
    } else {
        out << " other\n";
    }
}

// The top item is listed as "." and not by its path, so trees at different places compare equal
// when they hold the same. A missing item gives the text "nothing", which no listing can equal, as
// those start with a dot.
std::string tree(const std::string& path, bool withTimes = false) {
    if (!exists(path)) {
        return "nothing";
    }
    std::ostringstream out;
    listTree(path, ".", withTimes, out);
    return out.str();
}

// Builders of the items that tests put in place, by what they are.
using Maker = std::function<void(const std::string& path)>;

const Maker kFile = [](const std::string& path) { writeFile(path, "existing content"); };
const Maker kFolder = [](const std::string& path) {
    fs::create_directory(path);
    writeFile(path + "/inside", "inside");
};
const Maker kEmptyFolder = [](const std::string& path) { fs::create_directory(path); };
const Maker kDanglingLink = [](const std::string& path) {
    fs::create_symlink("missing-target", path);
};

// The fixture gives every test a new manager, folder and error. A test that loops over cases keeps
// using the same error object, so after a success it may still hold what an earlier case left,
// unless the test resets it.
class FileManagerTest : public testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with the
    // empty path, whose items would lie directly under "/".
    void SetUp() override { ASSERT_TRUE(temp.made()); }

    // The real file system, as the base class is.
    NSFileManager files;
    TemporaryFolder temp;
    NSError error;
};

// Copying.

TEST_F(FileManagerTest, CopyOfAFileKeepsItsContentModeAndTimes) {
    struct Case {
        std::string name;
        std::string content;
        mode_t mode;
        mode_t copiedMode;
    };
    // Set-user-ID and set-group-ID never pass to a copy: root copying a user's program would make
    // a root-owned one that runs as root. The copy's owner can always read it. A file without
    // the owner's read bit is unreadable to its owner unless that owner is root, so anyone else
    // gets no copy and the reason.
    const bool root = geteuid() == 0;
    // The expected mode is the source's without 06000 and with 0400 added: 04755 becomes 0755,
    // 0044 becomes 0444, 0077 becomes 0477, and 01644 stays. The binary content is built with a
    // length of 5, because its null byte would otherwise end it after one character.
    const std::vector<Case> cases = {
        {"empty", "", 0644, 0644},
        {"short", "hello", 0600, 0600},
        {"binary", std::string("a\0b\xff\n", 5), 0444, 0444},
        {"several megabytes", std::string(3 * 1024 * 1024 + 17, 'x'), 0755, 0755},
        {"setgid", "x", 02750, 0750},
        {"setuid", "x", 04755, 0755},
        {"sticky kept", "x", 01644, 01644},
        {"unreadable to its owner", "x", 0044, 0444},
        {"nothing for its owner", "x", 0077, 0477},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = temp / (c.name + ".src");
        const std::string dst = temp / (c.name + ".dst");
        writeFile(src, c.content, c.mode);
        setTimes(src, 1'500'000'000);

        const bool copied =
            files.copyItemAtURL(URL::fileURLWithPath(src), URL::fileURLWithPath(dst), &error);
        if (!root && (c.mode & S_IRUSR) == 0) {
            EXPECT_FALSE(copied);
            EXPECT_EQ(error.code, EACCES) << error.localizedDescription;
            EXPECT_FALSE(exists(dst));
            continue;
        }
        ASSERT_TRUE(copied) << error.localizedDescription;
        // Read before the content, which moves the access time.
        const struct stat copy = lstatOf(dst);
        EXPECT_EQ(readFile(dst), c.content);
        EXPECT_TRUE(S_ISREG(copy.st_mode));
        EXPECT_EQ(copy.st_mode & 07777, c.copiedMode);
        EXPECT_EQ(show(copy.st_mtim), show(lstatOf(src).st_mtim));
        // Compared with the value that was set, and not with the source's present access time,
        // since copying reads the source and may move it. 1,500,000,000 less 1,000 gives
        // 1499999000.111111111.
        EXPECT_EQ(show(copy.st_atim), show(timespec{1'500'000'000 - 1000, 111111111}));
    }
}

TEST_F(FileManagerTest, CopyNeverOverwritesAndLeavesTheDestinationAsItWas) {
    struct Case {
        std::string name;
        Maker source;
        Maker destination;
    };
    // This link leads nowhere, which keeps the source a link: an implementation that follows it
    // would fail with ENOENT and not with EEXIST.
    const Maker kLinkSource = [](const std::string& path) { fs::create_symlink("target", path); };
    const std::vector<Case> cases = {
        {"file onto a file", kFile, kFile},
        {"file onto a folder", kFile, kFolder},
        {"file onto an empty folder", kFile, kEmptyFolder},
        {"file onto a dangling link", kFile, kDanglingLink},
        {"folder onto a folder", kFolder, kFolder},
        {"folder onto a dangling link", kFolder, kDanglingLink},
        {"link onto a file", kLinkSource, kFile},
        {"link onto a dangling link", kLinkSource, kDanglingLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string src = folder / "src";
        const std::string dst = folder / "dst";
        c.source(src);
        c.destination(dst);
        // Modification times are included, so an entry made in the destination folder and removed
        // again would show: both steps move that folder's time.
        const std::string before = tree(dst, true);

        EXPECT_FALSE(files.copyItemAtURL(folder.url("src"), folder.url("dst"), &error));
        EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
        EXPECT_EQ(error.code, EEXIST);
        EXPECT_EQ(error.localizedDescription,
                  "“" + src + "” couldn't be copied to “" + dst + "”: File exists.");
        EXPECT_EQ(tree(dst, true), before);
    }
}

TEST_F(FileManagerTest, CopyOfASymbolicLinkMakesALinkWithTheSameTarget) {
    writeFile(temp / "real", "real");
    // A relative target beside the link, an absolute one, one that does not exist and one that
    // leads out of the folder. The target is compared as text, so a copy that resolves or rewrites
    // it fails even when it leads to the same item.
    const std::vector<std::string> targets = {"real", temp / "real", "nowhere/at/all", "../up"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, temp / "link");
        setTimes(temp / "link", 1'400'000'000);

        ASSERT_TRUE(files.copyItemAtURL(temp.url("link"), temp.url("copy"), &error))
            << error.localizedDescription;
        EXPECT_TRUE(fs::is_symlink(temp / "copy"));
        EXPECT_EQ(fs::read_symlink(temp / "copy").string(), target);
        EXPECT_EQ(show(lstatOf(temp / "copy").st_mtim), show(lstatOf(temp / "link").st_mtim));
        fs::remove(temp / "link");
        fs::remove(temp / "copy");
    }
}

TEST_F(FileManagerTest, CopyOfAFolderCopiesTheWholeTree) {
    const std::string src = temp / "src";
    fs::create_directories(src + "/a/b/c");
    fs::create_directory(src + "/empty");
    fs::create_directory(src + "/read-only");
    writeFile(src + "/top.txt", "top", 0640);
    writeFile(src + "/a/b/c/deep", "deep", 0700);
    writeFile(src + "/read-only/kept", "kept");
    fs::create_symlink("a/b/c/deep", src + "/link");
    fs::create_symlink("/nowhere", src + "/a/dangling");
    chmod((src + "/a").c_str(), 0750);
    // The times are set once all entries exist, because making an entry moves its folder's
    // modification time. The last, empty name stands for src itself. The chmod that follows
    // changes only the status-change time, which the listing does not contain.
    for (const char* item : {"/top.txt", "/a/b/c/deep", "/link", "/a/b/c", "/a/b", "/a", "/empty",
                             "/read-only/kept", "/read-only", ""}) {
        setTimes(src + item, 1'300'000'000);
    }
    chmod((src + "/read-only").c_str(), 0555);

    ASSERT_TRUE(files.copyItemAtURL(temp.url("src"), temp.url("dst"), &error))
        << error.localizedDescription;
    // Equal listings need more than equal content: a folder's time has to be set after its entries
    // are in place, and "read-only" can get its mode 0555 only after "kept" is written into it,
    // unless root does the copying.
    EXPECT_EQ(tree(temp / "dst", true), tree(src, true));
}

// The allocated size of a file, in bytes.
long long allocated(const std::string& path) {
    // Linux counts st_blocks in units of 512 bytes, whatever the file system's own block size is.
    return static_cast<long long>(lstatOf(path).st_blocks) * 512;
}

TEST_F(FileManagerTest, CopyKeepsHolesAndCopiesFilesOfUnknownSizeToTheirEnd) {
    // 64 MiB with 4 KiB of data in the middle and a hole at each end, and a file with data on
    // both sides of a hole.
    const std::string sparse = temp / "sparse";
    {
        const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // 32 << 20 is 32 MiB, so the file starts with a hole of that size. The four bytes take up
        // one block, and ftruncate then extends the file to 64 MiB, which leaves the second hole
        // behind them.
        ASSERT_EQ(pwrite(fd, "data", 4, 32 << 20), 4);
        ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
        close(fd);
    }
    const std::string bothEnds = temp / "both-ends";
    {
        const int fd = open(bothEnds.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        // The four bytes end exactly at 16 MiB, so this file ends in data, with the hole between
        // the two pieces. A copy that loses its position after skipping a hole would put "tail" in
        // the wrong place.
        ASSERT_EQ(pwrite(fd, "tail", 4, (16 << 20) - 4), 4);
        close(fd);
    }
    // The file holds 4 bytes in 64 MiB, so an allocation of more than 1 MiB means that the holes
    // were filled on writing, and the comparison of allocated sizes below would say nothing.
    if (allocated(sparse) > (1 << 20)) {
        GTEST_SKIP() << "the temporary folder's file system keeps no holes";
    }
    struct Case {
        std::string name;
        std::string source;
        // Whether the copy must read as the source does right after it; files whose content
        // changes from one read to the next are checked by their start instead.
        bool stable;
        std::string startsWith;
    };
    const std::vector<Case> cases = {
        {"sparse file", sparse, true, ""},
        {"data at both ends of a hole", bothEnds, true, "head"},
        // Size 0; the kernel copy refuses it, sendfile takes it.
        {"/proc/version", "/proc/version", true, "Linux"},
        // Size 0; neither the kernel copy nor sendfile takes it, reads do.
        {"/proc/self/cmdline", "/proc/self/cmdline", true, ""},
        {"/proc/self/status", "/proc/self/status", false, "Name:"},
        // Size 4096, whatever its content: it ends where its reads do.
        {"/sys file", "/sys/kernel/mm/transparent_hugepage/enabled", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files under /proc and /sys depend on the kernel and its settings; a case whose
        // source is not there is passed over and does not fail.
        if (!exists(c.source)) {
            continue;
        }
        const std::string dst = temp / "copy";
        ASSERT_TRUE(
            files.copyItemAtURL(URL::fileURLWithPath(c.source), URL::fileURLWithPath(dst), &error))
            << error.localizedDescription;
        const std::string copied = readFile(dst);
        EXPECT_FALSE(copied.empty());
        if (c.stable) {
            EXPECT_EQ(copied, readFile(c.source));
        }
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. An empty prefix matches any content, which leaves those cases to the other
        // checks.
        EXPECT_EQ(copied.rfind(c.startsWith, 0), 0u) << copied.substr(0, 40);
        if (c.source == sparse || c.source == bothEnds) {
            EXPECT_EQ(lstatOf(dst).st_size, lstatOf(c.source).st_size);
            // The 64 KiB leave room for a file system that allocates in larger steps. A copy that
            // filled the hole of "both-ends" would take about 16 MiB and fail by far.
            EXPECT_LE(allocated(dst), allocated(c.source) + 64 * 1024);
        }
        // The cases share one destination, and a copy onto an existing item is refused, so it must
        // be free again before the next one.
        fs::remove(dst);
    }
}

TEST_F(FileManagerTest, CopyFollowingALinkCopiesWhatItLeadsToAndNeverWaits) {
    const std::string src = temp / "src";
    fs::create_directory(src);
    writeFile(src + "/file", "content", 0640);
    fs::create_directories(src + "/folder/sub");
    writeFile(src + "/folder/sub/inner", "inner");
    fs::create_symlink("sub/inner", src + "/folder/inner-link");
    fs::create_symlink("loop-b", src + "/folder/loop-a");
    fs::create_symlink("loop-a", src + "/folder/loop-b");
    fs::create_symlink("/usr/share/zoneinfo", src + "/folder/zoneinfo");
    // Opening a pipe for reading blocks until a writer comes, and none comes here. The test would
    // hang, not fail, if the copy opened the pipe in that way before looking at its kind.
    ASSERT_EQ(mkfifo((src + "/fifo").c_str(), 0644), 0);
    fs::create_symlink("file", src + "/to-file");
    fs::create_symlink("folder", src + "/to-folder");
    fs::create_symlink("to-file", src + "/to-link-to-file");
    fs::create_symlink("missing", src + "/dangling");
    fs::create_symlink("fifo", src + "/to-fifo");
    fs::create_symlink("/dev/null", src + "/to-device");
    fs::create_symlink("self", src + "/self");
    struct Case {
        std::string source;
        std::string sameAs;  // the item whose copy this must be, or empty for a failure
        int code;
    };
    const std::vector<Case> cases = {
        {"file", "file", 0},
        {"to-file", "file", 0},
        {"to-link-to-file", "file", 0},
        // Links inside the folder stay links: the loop and the link out are not followed.
        {"to-folder", "folder", 0},
        {"folder", "folder", 0},
        {"dangling", "", ENOENT},
        {"self", "", ELOOP},
        {"to-fifo", "", EOPNOTSUPP},
        {"fifo", "", EOPNOTSUPP},
        {"to-device", "", EOPNOTSUPP},
    };
    // Synchronizing is asked for as well, so the cases also pass through the flushing of what was
    // copied, both for single files and for a folder with links inside.
    const unsigned long options = NSFileCopyFollowingSymbolicLink | NSFileCopySynchronizing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string dst = temp / "copy";
        const bool copied = files.copyItemAtURLWithOptions(
            URL::fileURLWithPath(src + "/" + c.source), temp.url("copy"), options, &error);
        EXPECT_EQ(copied, c.code == 0) << error.localizedDescription;
        if (c.code == 0) {
            // For "to-file" this means a regular file with mode 0640 and the content, as listing a
            // link would give another line. For "to-folder" the links below the top must still be
            // links with the same target text.
            EXPECT_EQ(tree(dst), tree(src + "/" + c.sameAs));
        } else {
            EXPECT_EQ(error.code, c.code) << error.localizedDescription;
            EXPECT_EQ(tree(dst), "nothing");
        }
        if (exists(dst)) {
            fs::remove_all(dst);
        }
    }
}

// Root reads and writes whatever the modes say, so the folder's own mode only shows for someone
// else: the copy runs in a child that is an ordinary user, or becomes one when the test runs as
// root.
TEST_F(FileManagerTest, AReadOnlyFolderCopiesForAUserWhoIsNotRoot) {
    const bool root = geteuid() == 0;
    const std::string src = temp / "src";
    fs::create_directories(src + "/inner");
    writeFile(src + "/inner/file", "file", 0444);
    writeFile(src + "/top", "top", 0444);
    chmod((src + "/inner").c_str(), 0555);
    chmod(src.c_str(), 0555);
    // mkdtemp gave the folder mode 0700, so a child that has dropped root's rights could neither
    // reach the source nor make the copy in it.
    chmod((temp / "").c_str(), 0777);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NSError childError;
        // The group is changed first, since a process that has given up user id 0 may no longer
        // change its group. If either step fails the copy is not tried, and the child reports
        // failure without having tested anything as root.
        const bool ok =
            (!root || (setgid(65534) == 0 && setuid(65534) == 0)) &&
            NSFileManager().copyItemAtURL(temp.url("src"), temp.url("copy"), &childError);
        if (!ok) {
            std::fprintf(stderr, "%s\n", childError.localizedDescription.c_str());
        }
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // program, and it does not return into GoogleTest, where the child would go on running the
        // remaining tests. stderr is unbuffered, so the message above is out already.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first; a child killed
    // by a signal counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(tree(temp / "copy"), tree(src));
}

TEST_F(FileManagerTest, FailedCopyLeavesNothingAtTheDestination) {
    struct Case {
        std::string name;
        std::function<void(const std::string& src)> make;
        int code;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing source", [](const std::string&) {}, ENOENT, "No such file or directory"},
        {"fifo", [](const std::string& src) { mkfifo(src.c_str(), 0644); }, EOPNOTSUPP,
         "only files, folders and symbolic links can be copied"},
        {"fifo deep in a tree",
         [](const std::string& src) {
             // The pipe lies two levels down among ordinary files, so parts of the copy may
             // already exist when it is met. The check for "nothing" below requires those parts to
             // be gone again.
             fs::create_directories(src + "/a/b");
             writeFile(src + "/first", "first");
             writeFile(src + "/a/b/file", "file");
             mkfifo((src + "/a/b/pipe").c_str(), 0644);
             writeFile(src + "/a/z", "z");
         },
         EOPNOTSUPP, "only files, folders and symbolic links can be copied (“SRC/a/b/pipe”)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string src = folder / "src";
        const std::string dst = folder / "dst";
        c.make(src);

        EXPECT_FALSE(files.copyItemAtURL(folder.url("src"), folder.url("dst"), &error));
        EXPECT_EQ(error.code, c.code);
        std::string reason = c.reason;
        // The table is built before the case's folder exists, so a reason that names a path holds
        // SRC in its place. Reasons without it are compared as they stand.
        if (const auto at = reason.find("SRC"); at != std::string::npos) {
            reason.replace(at, 3, src);
        }
        EXPECT_EQ(error.localizedDescription,
                  "“" + src + "” couldn't be copied to “" + dst + "”: " + reason + ".");
        EXPECT_EQ(tree(dst), "nothing");
    }
}

TEST_F(FileManagerTest, CopyOfAFolderIntoItselfFailsAndLeavesNothing) {
    fs::create_directories(temp / "src/sub");
    writeFile(temp / "src/file", "file");
    // Taken without times: making something in src/sub and removing it again may move that
    // folder's modification time, and the test asks only that no item is left or changed.
    const std::string before = tree(temp / "src");

    // The destination lies inside the source, so a plain recursive copy would meet its own output
    // and descend into it again and again. EINVAL is also what the kernel's rename reports for
    // this arrangement.
    EXPECT_FALSE(files.copyItemAtURL(temp.url("src"), temp.url("src/sub/copy"), &error));
    EXPECT_EQ(error.code, EINVAL) << error.localizedDescription;
    EXPECT_EQ(tree(temp / "src"), before);
}

TEST_F(FileManagerTest, CopyIntoAMissingFolderFails) {
    writeFile(temp / "src", "content");

    EXPECT_FALSE(files.copyItemAtURL(temp.url("src"), temp.url("missing/dst"), &error));
    EXPECT_EQ(error.code, ENOENT);
    // The failed call must not have made the parent folder on its way.
    EXPECT_FALSE(exists(temp / "missing"));
}

// Moving.

TEST_F(FileManagerTest, MoveRenamesTheItem) {
    const std::vector<std::pair<std::string, Maker>> cases = {
        {"file", kFile}, {"folder", kFolder}, {"dangling link", kDanglingLink}};
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        make(folder / "src");
        // A rename keeps the item's own modification time, so the listing with times must be the
        // same at the new path.
        const std::string before = tree(folder / "src", true);

        ASSERT_TRUE(files.moveItemAtURL(folder.url("src"), folder.url("dst"), &error))
            << error.localizedDescription;
        EXPECT_FALSE(exists(folder / "src"));
        EXPECT_EQ(tree(folder / "dst", true), before);
    }
}

TEST_F(FileManagerTest, MoveOntoAnExistingItemFailsAndLeavesBoth) {
    struct Case {
        std::string name;
        Maker source;
        Maker destination;
    };
    // A plain rename would replace the file, the empty folder and the link.
    const std::vector<Case> cases = {
        {"file onto a file", kFile, kFile},
        {"file onto a dangling link", kFile, kDanglingLink},
        {"folder onto an empty folder", kFolder, kEmptyFolder},
        {"folder onto a folder", kFolder, kFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        c.source(folder / "src");
        c.destination(folder / "dst");
        // Both sides are recorded with times, because a failed move could harm either: the source
        // by being removed early, the destination by being replaced or merged into.
        const std::string source = tree(folder / "src", true);
        const std::string destination = tree(folder / "dst", true);

        EXPECT_FALSE(files.moveItemAtURL(folder.url("src"), folder.url("dst"), &error));
        EXPECT_EQ(error.code, EEXIST);
        EXPECT_EQ(error.localizedDescription, "“" + (folder / "src") + "” couldn't be moved to “" +
                                                  (folder / "dst") + "”: File exists.");
        EXPECT_EQ(tree(folder / "src", true), source);
        EXPECT_EQ(tree(folder / "dst", true), destination);
    }
}

TEST_F(FileManagerTest, MoveIntoAMissingFolderFailsAndKeepsTheSource) {
    writeFile(temp / "src", "content");

    EXPECT_FALSE(files.moveItemAtURL(temp.url("src"), temp.url("missing/dst"), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(readFile(temp / "src"), "content");
}

// Across file systems the kernel cannot clone or rename, so copy and move take their other roads.
TEST_F(FileManagerTest, CopyAndMoveWorkAcrossFileSystems) {
    TemporaryFolder other("/dev/shm");
    struct stat here = lstatOf(temp / "");
    struct stat there = {};
    // The order matters: when the second folder could not be made, other / "" is "/" and lstat
    // would succeed on the root folder. Equal device numbers mean one file system, where a plain
    // rename would do and the test would show nothing new.
    if (!other.made() || lstat((other / "").c_str(), &there) != 0 || there.st_dev == here.st_dev) {
        GTEST_SKIP() << "no second file system to write to";
    }
    const std::string src = temp / "src";
    fs::create_directory(src);
    writeFile(src + "/big", std::string(2 * 1024 * 1024 + 3, 'y'), 0600);
    fs::create_symlink("big", src + "/link");
    setTimes(src + "/big", 1'200'000'000);
    // Set after big and the link have been made in the folder, as each of them moved its
    // modification time. The link keeps the time of its creation, which the copy has to carry over
    // too.
    setTimes(src, 1'200'000'000);
    const std::string before = tree(src, true);

    ASSERT_TRUE(files.copyItemAtURL(temp.url("src"), other.url("copy"), &error))
        << error.localizedDescription;
    EXPECT_EQ(tree(other / "copy", true), before);

    // A rename fails with EXDEV here, so a move amounts to a copy followed by the removal of the
    // source. The first copy left src in place, which is why it can still be moved.
    ASSERT_TRUE(files.moveItemAtURL(temp.url("src"), other.url("moved"), &error))
        << error.localizedDescription;
    EXPECT_EQ(tree(other / "moved", true), before);
    EXPECT_FALSE(exists(src));

    // The move has freed the name src, so a plain file can take it. Moving that onto the existing
    // folder must fail before the source is removed, or its content would be lost.
    writeFile(temp / "src", "again");
    EXPECT_FALSE(files.moveItemAtURL(temp.url("src"), other.url("moved"), &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(readFile(temp / "src"), "again");
    EXPECT_EQ(tree(other / "moved", true), before);
}

// Removing.

TEST_F(FileManagerTest, RemoveTakesTheItemAndNeverFollowsLinks) {
    writeFile(temp / "outside-file", "outside");
    fs::create_directory(temp / "outside-folder");
    writeFile(temp / "outside-folder/kept", "kept");
    // The two listings are joined into one text. Times are included, so a removal that went
    // through a link shows even if it only touched the folder behind it.
    const std::string outside =
        tree(temp / "outside-file", true) + tree(temp / "outside-folder", true);

    const std::vector<std::pair<std::string, Maker>> cases = {
        {"file", kFile},
        {"empty folder", kEmptyFolder},
        {"dangling link", kDanglingLink},
        {"link to a folder",
         [&](const std::string& path) { fs::create_symlink(temp / "outside-folder", path); }},
        {"tree with links pointing outside",
         [&](const std::string& path) {
             fs::create_directories(path + "/a/b");
             writeFile(path + "/a/b/file", "file");
             fs::create_symlink(temp / "outside-file", path + "/a/file-link");
             fs::create_symlink(temp / "outside-folder", path + "/a/b/folder-link");
             // From a/b the target "../.." is the item itself, so following the link would lead
             // round in a circle while the tree is being removed.
             fs::create_symlink("../..", path + "/a/b/up");
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // Each case makes its item under the same name, which is free because the case before it
        // has been removed; the removal is asserted, so a failure ends the test there.
        make(temp / "item");

        ASSERT_TRUE(files.removeItemAtURL(temp.url("item"), &error)) << error.localizedDescription;
        EXPECT_FALSE(exists(temp / "item"));
        EXPECT_EQ(tree(temp / "outside-file", true) + tree(temp / "outside-folder", true), outside);
    }
}

TEST_F(FileManagerTest, RemoveOfAMissingItemFails) {
    EXPECT_FALSE(files.removeItemAtURL(temp.url("missing"), &error));
    EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.localizedDescription,
              "“" + (temp / "missing") + "” couldn't be removed: No such file or directory.");
}

// The removal of what an interrupted run leaves: copies keep a read-only folder's mode, and even a
// folder that denies its owner everything must go, as a user who is not root.
TEST_F(FileManagerTest, RemovingALeftoverTreeOpensUpItsFoldersAndNeverFollowsLinks) {
    const std::string leftover = temp / "leftover";
    fs::create_directory(temp / "outside");
    writeFile(temp / "outside/kept", "kept");
    chmod((temp / "").c_str(), 0777);
    // The child makes the leftover itself after changing its user id, so the folders belong to
    // that user. A folder's mode can be changed only by its owner or root, and opening up the
    // closed ones depends on that.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The leftover is the user's own, made as a copy would make it.
        const bool asUser = geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
        std::error_code made;
        fs::create_directories(leftover + "/read-only/closed", made);
        writeFile(leftover + "/read-only/closed/file", "file", 0444);
        writeFile(leftover + "/read-only/file", "file", 0444);
        fs::create_symlink(temp / "outside", leftover + "/read-only/link", made);
        // With mode 0 the folder can be neither listed nor entered, and with 0555 its parent lets
        // no entry be removed. Both need owner permissions added before the files below can go,
        // and the parent has to be opened before the inner folder itself can be deleted.
        chmod((leftover + "/read-only/closed").c_str(), 0);
        chmod((leftover + "/read-only").c_str(), 0555);
        // Nothing there is nothing left, also on a second call.
        const bool removed = foundation::removeTree(leftover) && foundation::removeTree(leftover);
        _exit(asUser && !made && removed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists(leftover));
    EXPECT_TRUE(exists(temp / "outside/kept"));
}

// Creating folders.

TEST_F(FileManagerTest, CreateDirectoryWithAndWithoutIntermediates) {
    struct Case {
        std::string name;
        Maker setUp;  // given the test's own folder
        std::string path;
        bool intermediates;
        int code;  // 0 for success
    };
    const std::vector<Case> cases = {
        {"new folder", {}, "new", false, 0},
        {"new folder with intermediates", {}, "new", true, 0},
        {"missing parents", {}, "a/b/c", false, ENOENT},
        {"missing parents with intermediates", {}, "a/b/c", true, 0},
        {"existing folder", [](const auto& f) { kFolder(f + "/there"); }, "there", false, EEXIST},
        {"existing folder with intermediates", [](const auto& f) { kFolder(f + "/there"); },
         "there", true, 0},
        {"existing file", [](const auto& f) { kFile(f + "/there"); }, "there", false, EEXIST},
        {"existing file with intermediates", [](const auto& f) { kFile(f + "/there"); }, "there",
         true, EEXIST},
        {"dangling link with intermediates", [](const auto& f) { kDanglingLink(f + "/there"); },
         "there", true, EEXIST},
        {"file on the way", [](const auto& f) { kFile(f + "/file"); }, "file/a/b", true, ENOTDIR},
        {"link to a folder on the way",
         [](const auto& f) {
             kEmptyFolder(f + "/real");
             fs::create_symlink("real", f + "/link");
         },
         "link/a/b", true, 0},
    };
    // New folders without a mode of their own start from 0777, and 0777 without 027 gives the 0750
    // checked below.
    const Umask mask(027);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // A case without preparation has an empty function here, and calling an empty
        // std::function throws.
        if (c.setUp) {
            c.setUp(folder / "");
        }
        const std::string path = folder / c.path;
        const std::string before = tree(folder / "", true);

        const bool created =
            files.createDirectoryAtURL(folder.url(c.path), c.intermediates, nullptr, &error);
        EXPECT_EQ(created, c.code == 0) << error.localizedDescription;
        if (c.code == 0) {
            EXPECT_TRUE(fs::is_directory(path));
            // Only cases without preparation are sure to have had their last folder made by the
            // call under this umask. An existing folder keeps the mode it had, so the check would
            // not suit it.
            if (c.setUp == nullptr) {
                EXPECT_EQ(lstatOf(path).st_mode & 07777, 0750u);
            }
        } else {
            EXPECT_EQ(error.code, c.code) << error.localizedDescription;
            // Only the start of the message is compared, as the reason after it differs from case
            // to case; a find from position 0 that gives 0 means that the text begins so.
            EXPECT_EQ(error.localizedDescription.rfind(
                          "The folder “" + path + "” couldn't be created: ", 0),
                      0u)
                << error.localizedDescription;
            // The listing covers the whole test folder with times, so a parent made for "a/b/c"
            // and left behind, or made and taken away again, would show.
            EXPECT_EQ(tree(folder / "", true), before);
        }
    }
}

// The permission bits asked for are those of every folder the call makes, whatever the umask
// (which could only narrow them, never widen them); a folder that is there keeps its own.
TEST_F(FileManagerTest, CreateDirectoryGivesTheFoldersItMakesTheAskedModeExactly) {
    const PropertyListDictionary ownerOnly = {{NSFilePosixPermissions, std::int64_t{0700}}};
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        // The mask is printed in decimal: 022 reads as 18, 077 as 63 and 0277 as 191.
        SCOPED_TRACE("umask " + std::to_string(mask));
        // Made before the mask, which would leave it unwritable to its owner (root writes anyway).
        TemporaryFolder folder;
        const Umask umask(mask);
        fs::create_directory(folder / "there");
        // Set explicitly, because create_directory is narrowed by the umask: under 0277 the folder
        // would get 0777 without 0277, which is 0500.
        fs::permissions(folder / "there", static_cast<fs::perms>(0755));
        // With umask 0277 a plain mkdir with 0700 gives 0500, and then "b" could not be made in
        // "a" by an ordinary user. The exact mode therefore has to be set on each new folder
        // before going further down.
        ASSERT_TRUE(files.createDirectoryAtURL(folder.url("there/a/b"), true, &ownerOnly, &error))
            << error.localizedDescription;
        EXPECT_EQ(lstatOf(folder / "there").st_mode & 07777, 0755u);
        EXPECT_EQ(lstatOf(folder / "there/a").st_mode & 07777, 0700u);
        EXPECT_EQ(lstatOf(folder / "there/a/b").st_mode & 07777, 0700u);
        ASSERT_TRUE(files.createDirectoryAtURL(folder.url("c"), false, &ownerOnly, &error));
        EXPECT_EQ(lstatOf(folder / "c").st_mode & 07777, 0700u);
    }
}

TEST_F(FileManagerTest, CreateDirectoryRefusesAttributesItCannotSet) {
    // An attribute that is not the permissions, permissions given as text, and a number out of
    // range: 010000 is the first bit above 07777. In each case nothing may be made, so the
    // attributes have to be judged before the folder is.
    for (const PropertyListDictionary& attributes :
         {PropertyListDictionary{{"NSFileOwnerAccountName", "root"}},
          PropertyListDictionary{{NSFilePosixPermissions, "0700"}},
          PropertyListDictionary{{NSFilePosixPermissions, std::int64_t{010000}}}}) {
        EXPECT_FALSE(files.createDirectoryAtURL(temp.url("new"), true, &attributes, &error));
        EXPECT_EQ(error.code, EINVAL);
        EXPECT_FALSE(exists(temp / "new"));
    }
}

// Writing data.

TEST_F(FileManagerTest, WriteDataWithEachOption) {
    struct Case {
        std::string name;
        unsigned long options;
        bool existing;
        int code;
        // Whether a hard link to the old file sees the new bytes: not when the file is replaced.
        bool inPlace;
    };
    const std::vector<Case> cases = {
        {"plain, new file", 0, false, 0, true},
        {"plain, over a longer file", 0, true, 0, true},
        {"without overwriting, new file", NSDataWritingWithoutOverwriting, false, 0, true},
        {"without overwriting, existing file", NSDataWritingWithoutOverwriting, true, EEXIST,
         false},
        {"atomic, new file", NSDataWritingAtomic, false, 0, false},
        {"atomic, over a file", NSDataWritingAtomic, true, 0, false},
        {"atomic without overwriting, new file",
         NSDataWritingAtomic | NSDataWritingWithoutOverwriting, false, 0, false},
        {"atomic without overwriting, existing file",
         NSDataWritingAtomic | NSDataWritingWithoutOverwriting, true, EEXIST, false},
    };
    const Umask mask(022);
    // 36 bytes against the 9 of the new content, so a write in place that does not cut the file
    // off would leave a tail of old text.
    const std::string old = "old content, longer than the new one";
    // The length is given because the content has a null byte after "new"; without it the string
    // would end there.
    const Data data = Data::fromText(std::string("new\0bytes", 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder / "file";
        if (c.existing) {
            writeFile(path, old, 0600);
            // Both names lead to the same file. Writing in place changes what the second name
            // reads, while an atomic write puts a new file under the first name and leaves the old
            // bytes under the second.
            fs::create_hard_link(path, folder / "old-link");
        }

        const bool written = data.writeToURL(folder.url("file"), c.options, &error);
        EXPECT_EQ(written, c.code == 0) << error.localizedDescription;
        if (c.code == 0) {
            EXPECT_EQ(readFile(path), data.view());
            if (c.existing) {
                EXPECT_EQ(readFile(folder / "old-link"), c.inPlace ? data.view() : old);
            } else {
                // 0666 without the umask 022 gives 0644. The atomic cases must reach it too,
                // although mkstemp, for one, creates its files with 0600.
                EXPECT_EQ(lstatOf(path).st_mode & 07777, 0644u);
            }
        } else {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.localizedDescription,
                      "The data couldn't be written to “" + path + "”: File exists.");
            EXPECT_EQ(readFile(path), old);
        }
        // No temporary file stays behind.
        const std::size_t expected = c.existing ? 2 : 1;
        EXPECT_EQ(static_cast<std::size_t>(
                      std::distance(fs::directory_iterator(folder / ""), fs::directory_iterator())),
                  expected);
    }
}

TEST_F(FileManagerTest, WriteDataFailsWhereNoFileCanBe) {
    fs::create_directory(temp / "folder");
    for (const unsigned long options :
         std::vector<unsigned long>{0, NSDataWritingWithoutOverwriting, NSDataWritingAtomic}) {
        SCOPED_TRACE(options);
        EXPECT_FALSE(Data::fromText("x").writeToURL(temp.url("missing/file"), options, &error));
        EXPECT_EQ(error.code, ENOENT);
        EXPECT_FALSE(Data::fromText("x").writeToURL(temp.url("folder"), options, &error));
        // The error depends on the road taken: opening a folder for writing gives EISDIR, creating
        // with O_EXCL gives EEXIST, as the name is taken. Either will do, as long as the folder
        // stays empty.
        EXPECT_TRUE(error.code == EISDIR || error.code == EEXIST) << error.localizedDescription;
        EXPECT_TRUE(fs::is_empty(temp / "folder"));
        // No temporary file stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp / ""), fs::directory_iterator()), 1);
    }
}

// Content made as it is written goes to the file piece by piece; content that gives up fails the
// write with its own error, and a file that cannot take a piece fails it with the file system's.
TEST_F(FileManagerTest, WriteContentsAsTheyAreMade) {
    struct Case {
        std::string name;
        unsigned long options;
        int giveUpAfter;  // pieces made before the content gives up; -1: never
        std::string error;
        std::vector<std::string> left;  // the folder's entries afterwards
    };
    // A plain write that is given up leaves its partly written file, here with the first piece in
    // it. An atomic write, and one that may not overwrite, leave no entry at all.
    const std::vector<Case> cases = {
        {"plain", 0, -1, "", {"file"}},
        {"atomic", NSDataWritingAtomic, -1, "", {"file"}},
        {"plain, given up", 0, 1, "Given up.", {"file"}},
        {"atomic, given up", NSDataWritingAtomic, 1, "Given up.", {}},
        {"without overwriting, given up", NSDataWritingWithoutOverwriting, 1, "Given up.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const NSFileContent content = [&](const NSFileOutput& output, NSError* failure) {
            for (int i = 0; i < 3; ++i) {
                // The test comes before the output, so with 1 the first piece has been handed over
                // and the second has not. With -1 the condition does not hold for any of the
                // three.
                if (i == c.giveUpAfter) {
                    *failure = NSError{"Test", 1, "Given up."};
                    return false;
                }
                if (!output("piece " + std::to_string(i) + ";")) {
                    // Returns without touching the failure, so the error of the refused output is
                    // the one the caller sees.
                    return false;
                }
            }
            return true;
        };
        // Cleared because the description is compared after successes too, where it must be empty.
        error = NSError{};
        const bool written =
            files.writeContentsToURL(folder.url("file"), c.options, content, &error);
        EXPECT_EQ(written, c.error.empty());
        EXPECT_EQ(error.localizedDescription, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(readFile(folder / "file"), "piece 0;piece 1;piece 2;");
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder / "")) {
            left.push_back(entry.path().filename());
        }
        // The entries are compared in the order the iterator gives them, which is no matter here,
        // as no case leaves more than one.
        EXPECT_EQ(left, c.left);
    }

    // A file that cannot take a piece: written up to the limit that the system sets on file
    // sizes, the next piece fails with EFBIG.
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process when a write goes past the size limit. Ignored, it
    // lets the write fail with EFBIG, so the error can be examined.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
    // one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int made = 0;
    const bool written = files.writeContentsToURL(
        temp.url("big"), 0,
        [&made](const NSFileOutput& output, NSError*) {
            for (; made < 10; ++made) {
                if (!output(std::string(1000, 'x'))) {
                    return false;
                }
            }
            return true;
        },
        &error);
    // The limit and the signal's handling belong to the whole process, so both are put back before
    // the checks: a failing check writes output, which could itself run into the limit.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    // Four pieces make 4,000 bytes; the fifth would need 5,000 and only 96 more fit. The counter
    // rises after a piece is taken, so it stops at 4, and it could go higher if pieces were
    // gathered in a buffer before being written.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(error.code, EFBIG);
    EXPECT_EQ(error.localizedDescription,
              "The data couldn't be written to “" + (temp / "big") + "”: File too large.");
}

// Flushing, resource values and security scope.

TEST_F(FileManagerTest, SynchronizeFlushesFilesAndFolders) {
    writeFile(temp / "file", "content");
    EXPECT_TRUE(files.synchronizeItemAtURL(temp.url("file"), &error)) << error.localizedDescription;
    EXPECT_TRUE(files.synchronizeItemAtURL(temp.url(""), &error)) << error.localizedDescription;

    EXPECT_FALSE(files.synchronizeItemAtURL(temp.url("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.localizedDescription, "“" + (temp / "missing") +
                                              "” couldn't be flushed to storage: No such file or "
                                              "directory.");
}

// The number of descriptors this process has open.
std::size_t openDescriptors() {
    // Reading the folder opens a descriptor that is itself listed, so the number is one higher
    // than without the count. It is so each time, and the differences that the test uses are
    // exact.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A deferred flush keeps the copy's descriptor until the flush of a folder above it waits for it,
// never more than a bounded number at once, and lets go of those whose folder is removed or
// follows them when moved.
TEST_F(FileManagerTest, DeferredFlushesWaitForTheFolderAboveThem) {
    constexpr unsigned long kDeferred =
        NSFileCopySynchronizing | NSFileCopyDeferringSynchronization;
    writeFile(temp / "source", "content");
    fs::create_directory(temp / "tree");
    writeFile(temp / "tree/inner", "inner");
    const std::size_t before = openDescriptors();

    // A file and a folder of one file: three descriptors wait.
    fs::create_directories(temp / "share/a/b");
    ASSERT_TRUE(files.copyItemAtURLWithOptions(temp.url("source"), temp.url("share/a/b/copy"),
                                               kDeferred, &error))
        << error.localizedDescription;
    ASSERT_TRUE(files.copyItemAtURLWithOptions(temp.url("tree"), temp.url("share/a/tree"),
                                               kDeferred, &error))
        << error.localizedDescription;
    // One for the copied file, and two for the folder "tree" and the file in it.
    EXPECT_EQ(openDescriptors(), before + 3);
    // A folder beside them waits for none; a path that only starts the same is not below.
    fs::create_directory(temp / "share/a/b2");
    EXPECT_TRUE(files.synchronizeItemAtURL(temp.url("share/a/b2"), &error));
    EXPECT_FALSE(files.synchronizeItemAtURL(temp.url("share/a/tre"), nullptr));
    EXPECT_EQ(openDescriptors(), before + 3);
    // A move takes them along; the flush of a folder above waits for all of them.
    ASSERT_TRUE(files.moveItemAtURL(temp.url("share"), temp.url("moved"), &error));
    EXPECT_TRUE(files.synchronizeItemAtURL(temp.url("moved/a/b"), &error))
        << error.localizedDescription;
    // The flush of moved/a/b covers the one copied file there, so of three descriptors the two of
    // moved/a/tree remain until the folder above is flushed.
    EXPECT_EQ(openDescriptors(), before + 2);
    EXPECT_TRUE(files.synchronizeItemAtURL(temp.url("moved"), &error));
    EXPECT_EQ(openDescriptors(), before);

    // Many copies never hold more than a quarter of what the process may open, and never more
    // than 2,048, and a removed folder lets go of those below it.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // With a soft limit of 1,024 the bound is 256, less than the 600 copies made below, so some
    // must be flushed early. From a limit of 8,192 upwards the 2,048 apply.
    const std::size_t bound = std::min<std::size_t>(2048, limit.rlim_cur / 4);
    fs::create_directory(temp / "many");
    std::size_t most = 0;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(files.copyItemAtURLWithOptions(
            temp.url("source"), temp.url("many/" + std::to_string(i)), kDeferred, &error))
            << error.localizedDescription;
        most = std::max(most, openDescriptors() - before);
    }
    // Without this the test would also pass if nothing were deferred, as the number would then
    // stay at 0.
    EXPECT_GT(most, 1u);
    EXPECT_LE(most, bound);
    EXPECT_TRUE(files.removeItemAtURL(temp.url("many"), &error));
    EXPECT_EQ(openDescriptors(), before);
    // Looks at 0, 150, 300 and 450 as samples of the 600 copies, to see that the early flushes did
    // not keep any of them from being removed.
    for (int i = 0; i < 600; i += 150) {
        EXPECT_FALSE(exists(temp / ("many/" + std::to_string(i))));
    }

    // Many items flushed together answer each for itself, their deferred copies included, in
    // the order asked; enough of them that several are waited for at once.
    std::vector<URL> items;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "together/" + std::to_string(i);
        fs::create_directories(temp / name);
        ASSERT_TRUE(files.copyItemAtURLWithOptions(temp.url("source"), temp.url(name + "/copy"),
                                                   kDeferred, &error));
        items.push_back(temp.url(name));
    }
    // Items taken out at once are each at or below themselves only: "together/1" (asked with a
    // final slash) leaves "together/10" and the others open.
    const std::vector<URL> two = {temp.url("together/1/"), temp.url("together/2")};
    EXPECT_EQ(files.synchronizeItemsAtURLs(two), std::vector<bool>(2, true));
    // 40 copies wait, one in each folder, and the two flushed folders release theirs.
    EXPECT_EQ(openDescriptors(), before + 38);
    // The missing item goes in at index 3 and a web address at the end, 42 in all. The expected
    // answers are false at just those places, which shows that a failure neither stops the others
    // nor shifts their answers. Folders 1 and 2 are asked again with nothing left waiting, and
    // still succeed.
    items.insert(items.begin() + 3, temp.url("missing"));
    items.push_back(*URL::URLWithString("https://example.com/"));
    std::vector<bool> expected(items.size(), true);
    expected[3] = false;
    expected.back() = false;
    EXPECT_EQ(files.synchronizeItemsAtURLs(items), expected);
    EXPECT_EQ(openDescriptors(), before);

    // A process that may open few descriptors still copies and flushes many: the manager keeps
    // a share of what it may open, and flushes many items a few at a time.
    {
        struct rlimit before;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
        struct rlimit few = before;
        // The limit applies to descriptor numbers, so with those already open it leaves room for
        // about 40 more. The 300 copies need far more than that if their descriptors were kept.
        few.rlim_cur = openDescriptors() + 40;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
        NSFileManager limited;
        std::vector<URL> folders;
        bool copiedAll = true;
        // A failed copy ends the loop and is remembered in a variable. An ASSERT would leave the
        // test with the lowered limit still in force for the whole process.
        for (int i = 0; i < 300 && copiedAll; ++i) {
            const std::string name = "limited/" + std::to_string(i);
            fs::create_directories(temp / name);
            copiedAll = limited.copyItemAtURLWithOptions(
                temp.url("source"), temp.url(name + "/copy"), kDeferred, &error);
            folders.push_back(temp.url(name));
        }
        const std::vector<bool> flushed = limited.synchronizeItemsAtURLs(folders);
        // Put back before the checks, so that whatever they open to report a failure is not short
        // of descriptors.
        setrlimit(RLIMIT_NOFILE, &before);
        EXPECT_TRUE(copiedAll) << error.localizedDescription;
        EXPECT_EQ(flushed, std::vector<bool>(folders.size(), true));
    }

    // Without NSFileCopySynchronizing the option defers nothing: there is nothing to flush.
    ASSERT_TRUE(files.copyItemAtURLWithOptions(temp.url("source"), temp.url("plain"),
                                               NSFileCopyDeferringSynchronization, &error));
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileManagerTest, ResourceValuesTellFoldersAndLinksWithoutFollowingLinks) {
    writeFile(temp / "file", "content");
    fs::create_directory(temp / "folder");
    fs::create_symlink("folder", temp / "link-to-folder");
    struct Case {
        std::string name;
        std::vector<std::string_view> keys;
        // No value means that the key was not asked for, which is different from false. Likewise
        // an unsupported key gives neither a value nor an error.
        std::optional<bool> isDirectory;
        std::optional<bool> isSymbolicLink;
    };
    const std::vector<Case> cases = {
        {"file", {NSURLIsDirectoryKey}, false, std::nullopt},
        {"folder", {NSURLIsDirectoryKey}, true, std::nullopt},
        {"link-to-folder", {NSURLIsDirectoryKey}, false, std::nullopt},
        {"folder", {}, std::nullopt, std::nullopt},
        {"folder", {"NSURLFileSizeKey"}, std::nullopt, std::nullopt},
        {"file", {NSURLIsDirectoryKey, NSURLIsSymbolicLinkKey}, false, false},
        {"folder", {NSURLIsSymbolicLinkKey}, std::nullopt, false},
        {"link-to-folder", {NSURLIsSymbolicLinkKey, NSURLIsDirectoryKey}, false, true},
    };
    for (const auto& c : cases) {
        // The same item appears with several sets of keys, so the number of keys helps to tell the
        // cases apart.
        SCOPED_TRACE(c.name + " with " + std::to_string(c.keys.size()) + " key(s)");
        const auto values = temp.url(c.name).resourceValuesForKeys(c.keys, &error);
        ASSERT_TRUE(values.has_value()) << error.localizedDescription;
        EXPECT_EQ(values->isDirectory, c.isDirectory);
        EXPECT_EQ(values->isSymbolicLink, c.isSymbolicLink);
    }

    // The call returns an empty optional on failure, so a missing item is not mistaken for one
    // whose values are unset.
    EXPECT_FALSE(temp.url("missing").resourceValuesForKeys({NSURLIsDirectoryKey}, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.localizedDescription, "The resource values of “" + (temp / "missing") +
                                              "” couldn't be read: No such file or directory.");
}

TEST_F(FileManagerTest, SecurityScopedAccessIsGrantedToFileURLsOnly) {
    struct Case {
        std::string text;
        bool granted;
    };
    // The scheme is compared without regard to case, and the items need not exist. A relative path
    // has no scheme, so it is not a file URL, although it parses.
    const std::vector<Case> cases = {
        {"file:///tmp/anything", true},
        {"FILE:///missing/too", true},
        {"https://example.com/file", false},
        {"relative/path", false},
    };
    for (const auto& c : cases) {
        const auto url = URL::URLWithString(c.text);
        ASSERT_TRUE(url.has_value()) << c.text;
        EXPECT_EQ(url->startAccessingSecurityScopedResource(), c.granted) << c.text;
        // Called after a refused start as well, so stopping without a granted access must do no
        // harm.
        url->stopAccessingSecurityScopedResource();
    }
}

// A URL that is not a file URL names nothing here, even when its path names an item.
TEST_F(FileManagerTest, EveryOperationRefusesAURLThatIsNotAFileURL) {
    writeFile(temp / "file", "content");
    const auto web = [&](const std::string& name) {
        // temp / name starts with a slash, so it becomes the path of the web address. An operation
        // that looked at the path alone would find the real item.
        return *URL::URLWithString("https://example.com" + (temp / name));
    };
    struct Case {
        std::string name;
        std::function<bool()> operation;
    };
    const std::vector<Case> cases = {
        {"create", [&] { return files.createDirectoryAtURL(web("made"), true, nullptr, &error); }},
        {"copy from", [&] { return files.copyItemAtURL(web("file"), temp.url("made"), &error); }},
        {"copy to", [&] { return files.copyItemAtURL(temp.url("file"), web("made"), &error); }},
        {"move from", [&] { return files.moveItemAtURL(web("file"), temp.url("made"), &error); }},
        {"move to", [&] { return files.moveItemAtURL(temp.url("file"), web("made"), &error); }},
        {"remove", [&] { return files.removeItemAtURL(web("file"), &error); }},
        {"synchronize", [&] { return files.synchronizeItemAtURL(web("file"), &error); }},
        {"write", [&] { return Data::fromText("x").writeToURL(web("made"), 0, &error); }},
        {"resource values",
         [&] {
             return web("file").resourceValuesForKeys({NSURLIsDirectoryKey}, &error).has_value();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset, so that the domain and message checked below come from this operation and not
        // from the case before.
        error = {};
        EXPECT_FALSE(c.operation());
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
        EXPECT_NE(error.localizedDescription.find("“https://example.com" + (temp / "")),
                  std::string::npos)
            << error.localizedDescription;
        // The whole folder is compared after each case: 700 is mkdtemp's mode and 644 that of
        // writeFile. An item called "made", or a missing "file", would show.
        EXPECT_EQ(tree(temp / ""), ". mode 700 folder\n./file mode 644 file \"content\"\n");
    }
}

// The URL and Data services reach the file system only through the default manager, so that a
// double stands in for all of it.
class RecordingFileManager : public NSFileManager {
  public:
    // Returns false without writing, so the failure that the caller sees, and the absence of the
    // file, prove that nothing went round the double.
    bool writeData(const Data& data, const URL& url, unsigned long options, NSError*) override {
        calls.push_back("write " + std::string(data.view()) + " to " + url.lastPathComponent() +
                        " options " + std::to_string(options));
        return false;
    }
    std::optional<URLResourceValues> resourceValuesForURL(const URL& url,
                                                          NSError* error) const override {
        calls.push_back("values of " + url.lastPathComponent());
        // Passes the question on to the real implementation after recording it, so the test can
        // also check that the answer comes back through the URL unchanged.
        return NSFileManager::resourceValuesForURL(url, error);
    }
    bool startAccessingSecurityScopedResource(const URL& url) override {
        calls.push_back("start " + url.lastPathComponent());
        return false;
    }
    void stopAccessingSecurityScopedResource(const URL& url) override {
        calls.push_back("stop " + url.lastPathComponent());
    }

    // Mutable because the question for resource values is a const method and has to record its
    // call as well.
    mutable std::vector<std::string> calls;
};

TEST_F(FileManagerTest, URLAndDataServicesGoThroughTheDefaultManager) {
    const auto recording = std::make_shared<RecordingFileManager>();
    // Replaces the manager for the whole process. The test keeps its own shared pointer, so the
    // recorded calls can still be read after the double has been taken out.
    NSFileManager::setDefaultManager(recording);
    fs::create_directory(temp / "folder");

    EXPECT_FALSE(Data::fromText("bytes").writeToURL(temp.url("file"), NSDataWritingAtomic));
    const auto values = temp.url("folder").resourceValuesForKeys({NSURLIsDirectoryKey});
    EXPECT_FALSE(temp.url("folder").startAccessingSecurityScopedResource());
    temp.url("folder").stopAccessingSecurityScopedResource();
    // Null takes the double out. It is done before the first ASSERT, since a fatal failure returns
    // from the test at once and would leave the double in place for the tests after it.
    NSFileManager::setDefaultManager(nullptr);

    // The whole list is compared, so the order and the number of calls count, and a service that
    // asked the manager twice would fail. "options 1" shows that the atomic option arrived as
    // given.
    EXPECT_EQ(recording->calls,
              (std::vector<std::string>{"write bytes to file options 1", "values of folder",
                                        "start folder", "stop folder"}));
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->isDirectory, true);
    EXPECT_FALSE(exists(temp / "file"));
    EXPECT_NE(NSFileManager::defaultManager(), recording);
}

}  // namespace
