/*
 * Runs small shell scripts through an NSWorkspace made by withOpener, and checks what they were
 * given and how they were started. The scripts append to one record file in the test's own folder;
 * since openURL returns before a script has finished, the tests poll that file with a time limit.
 * Failed starts are observed through the callback, and permitted or refused ones through the
 * guard, that withOpener takes. The last test swaps the shared workspace and then sets null, so
 * that its double does not stay in place for later tests.
 */
#include <AppKit/NSWorkspace.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder is named after the process id, so two runs at once do not share a record. TearDown
// removes it, so a test starts without a record, and recorded() then gives an empty string.
class OpenerTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("opener-test-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A program that appends its arguments, one per line, to `record` and exits with `status`.
    std::string recordingProgram(int status) {
        const auto program = folder_ / ("open-" + std::to_string(status));
        // The stream is a temporary that closes at the end of this statement. Linux refuses to
        // execute a file that is still open for writing (ETXTBSY), so it must be closed before the
        // program is started.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                               << record().string() << "'; done\nexit " << status << "\n";
        fs::permissions(program, fs::perms::owner_all);
        return program.string();
    }
    fs::path record() const { return folder_ / "record"; }
    std::string recorded() const {
        std::ifstream in(record());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

// Waits, for at most a minute, until `done` holds.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) {
            return true;
        }
        usleep(10000);
    }
    // 6,000 sleeps of 10 ms make the minute; this last look catches what came true during the
    // final sleep.
    return done();
}

// Opening a URL hands it on and returns, as the system does: the program is not waited for, is
// not this process's child (so never its zombie), and holds none of its descriptors or signals.
TEST_F(OpenerTest, StartsTheProgramWithTheURLAsItsOnlyArgumentAndNeverWaitsForIt) {
    const auto program = folder_ / "open-later";
    const auto go = folder_ / "go";
    // It records only once told to go, and records that it gave up if never told.
    std::ofstream(program)
        << "#!/bin/sh\ni=0\nwhile [ ! -e '" << go.string()
        << "' ]; do i=$((i+1)); if [ $i -gt 3000 ]; then echo 'gave up' >> '" << record().string()
        << "'; exit 1; fi; sleep 0.01; done\n"
        << "fds=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n"
        << "{ printf '%s\\n' \"$@\" \"$fds\"; cut -d' ' -f6 /proc/$$/stat; echo $$; } >> '"
        << record().string() << "'\necho 'to standard output'\n"
        << "echo 'to standard error' >&2\nexit 3\n";
    fs::permissions(program, fs::perms::owner_all);
    // The URL is passed as one argument, never through a shell: its characters stay as they are.
    const auto url = *URL::URLWithString("kemra://jot-flare?x=1;$(touch%20y)");
    EXPECT_TRUE(NSWorkspace::withOpener(program.string())->openURL(url));
    EXPECT_EQ(recorded(), "") << "the program ran to its end before openURL returned";
    errno = 0;
    // With WNOHANG the call gives 0 while a child is still running, and -1 with ECHILD when the
    // process has no child at all.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the program is a child of this process";

    std::ofstream(go.string()) << "";
    ASSERT_TRUE(eventually([&] {
        const std::string text = recorded();
        // The six lines are the URL, the targets of three descriptors, the session id (field 6 of
        // stat) and the process id. A second argument would make a seventh.
        return std::count(text.begin(), text.end(), '\n') >= 6;
    })) << recorded();
    std::istringstream lines(recorded());
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(lines, line)) {
        seen.push_back(line);
    }
    ASSERT_EQ(seen.size(), 6u) << recorded();
    EXPECT_EQ(seen[0], url.absoluteString());
    EXPECT_EQ(seen[1], "/dev/null");
    EXPECT_EQ(seen[2], "/dev/null");
    EXPECT_EQ(seen[3], "/dev/null");
    EXPECT_EQ(seen[4], seen[5]) << "the program leads a session of its own";
}

TEST_F(OpenerTest, AProgramThatCannotStartIsAFailureThatIsTold) {
    const auto url = *URL::URLWithString("kemra://jot-flare");
    std::vector<std::string> told;
    const auto tell = [&](const std::string& reason) { told.push_back(reason); };
    const std::string missing = (folder_ / "no-such-program").string();
    EXPECT_FALSE(NSWorkspace::withOpener(missing, {}, tell)->openURL(url));
    EXPECT_FALSE(
        NSWorkspace::withOpener("jotflare-no-such-opener-on-path", {}, tell)->openURL(url));
    EXPECT_EQ(told, (std::vector<std::string>{
                        missing + ": No such file or directory",
                        "jotflare-no-such-opener-on-path: No such file or directory"}));
}

TEST_F(OpenerTest, AStartGuardDecidesEachStart) {
    const auto url = *URL::URLWithString("kemra://jot-flare");
    int asked = 0;
    // The comma operator counts the question and yields false; start is not called, so the program
    // does not run.
    const auto refuse = [&](const std::function<bool()>&) { return ++asked, false; };
    const auto allow = [&](const std::function<bool()>& start) { return ++asked, start(); };
    EXPECT_FALSE(NSWorkspace::withOpener(recordingProgram(0), refuse)->openURL(url));
    EXPECT_TRUE(NSWorkspace::withOpener(recordingProgram(0), allow)->openURL(url));
    EXPECT_TRUE(eventually([&] { return !recorded().empty(); }));
    // Both programs have the same path and record, so a single line shows that the refused start
    // ran nothing.
    EXPECT_EQ(recorded(), url.absoluteString() + "\n");
    EXPECT_EQ(asked, 2);
}

TEST(SharedWorkspace, CanBeReplacedAndRestored) {
    struct Recording final : NSWorkspace {
        bool openURL(const URL&) override { return true; }
    };
    const auto original = NSWorkspace::sharedWorkspace();
    auto replacement = std::make_shared<Recording>();
    NSWorkspace::setSharedWorkspace(replacement);
    EXPECT_EQ(NSWorkspace::sharedWorkspace(), replacement);
    NSWorkspace::setSharedWorkspace(nullptr);
    EXPECT_NE(NSWorkspace::sharedWorkspace(), replacement);
    EXPECT_NE(NSWorkspace::sharedWorkspace(), nullptr);
    (void)original;
}

}  // namespace
