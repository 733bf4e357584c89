// The progress line of long copies: its words, and a whole share run under a pseudo-terminal
// with a file manager whose copies are slow, against the same share on a pipe and a quick one.

#include "cli/CommandLine.h"
#include "cli/Progress.h"
#include "cli/ShareRun.h"

#include <tests/support/Fixture.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ProgressLine, GivesTheBytesInTheTotalsUnitAndTheFileCount) {
    struct Case {
        std::uintmax_t copied, total;
        std::size_t file, files;
        const char* line;
    };
    for (const auto& c : std::vector<Case>{
             {1'200'000'000, 3'400'000'000, 2, 5, "copying 1.2 of 3.4 GB, file 2 of 5"},
             {0, 3'400'000'000, 1, 5, "copying 0.0 of 3.4 GB, file 1 of 5"},
             {1'500, 2'500'000, 1, 2, "copying 0.0 of 2.5 MB, file 1 of 2"},
             {999'999, 1'000'000, 3, 3, "copying 1.0 of 1.0 MB, file 3 of 3"},
             {2'048, 4'096, 1, 1, "copying 2.0 of 4.1 kB, file 1 of 1"},
             {512, 900, 1, 1, "copying 512 of 900 B, file 1 of 1"},
         }) {
        EXPECT_EQ(cli::progressLine(c.copied, c.total, c.file, c.files), c.line);
    }
}

// The real file system, but every copy of a regular file is written a piece at a time with a
// pause after each, as a slow disk or network share would.
class SlowCopies final : public NSFileManager {
  public:
    bool copyItemAtURLWithOptions(const URL& from, const URL& to, unsigned long,
                                  NSError* error) override {
        const int in = ::open(from.path().c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        char buffer[64 * 1024];
        ssize_t count = 0;
        while (in >= 0 && out >= 0 && (count = ::read(in, buffer, sizeof buffer)) > 0) {
            if (::write(out, buffer, static_cast<std::size_t>(count)) != count) {
                count = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const bool copied = in >= 0 && out >= 0 && count == 0;
        ::close(in);
        ::close(out);
        if (!copied && error != nullptr) {
            *error = NSError::posix(EIO, "Cannot copy in the test");
        }
        return copied;
    }
};

// Runs one share of `files` in a child process whose standard error is a new pseudo-terminal
// (or a pipe), its copies slow or not; answers everything written there.
std::string shareOn(bool terminal, bool slow, const std::vector<std::string>& files,
                    const std::string& container) {
    int reader = -1;
    int writerEnd = -1;
    std::string slave;
    if (terminal) {
        reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        const char* name = reader >= 0 && ::grantpt(reader) == 0 && ::unlockpt(reader) == 0
                               ? ::ptsname(reader)
                               : nullptr;
        if (name == nullptr) {
            // A root whose /dev has no devpts mounted (a bare chroot) has no pseudo-terminals.
            ADD_FAILURE() << "cannot make a pseudo-terminal: " << std::strerror(errno);
            return {};
        }
        slave = name;
    } else {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        reader = ends[0];
        writerEnd = ends[1];
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only this thread exists in the child, as the run needs.
        ::setsid();
        const int error = terminal ? ::open(slave.c_str(), O_RDWR) : writerEnd;
        if (terminal) {
            // Raw, so that the transcript holds the bytes written, without "\n" made "\r\n".
            termios mode{};
            ::tcgetattr(error, &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(error, TCSANOW, &mode);
        }
        ::dup2(error, STDERR_FILENO);
        ::setenv("JOTFLARE_GROUP_CONTAINER", container.c_str(), 1);
        if (slow) {
            NSFileManager::setDefaultManager(std::make_shared<SlowCopies>());
        }
        const auto line = cli::parseCommandLine(files);
        const auto run =
            cli::runShare("jotflare-share", cli::LogChoice::standardError, "true", {line.item});
        std::_Exit(run.posted ? 0 : 1);
    }
    if (writerEnd >= 0) {
        ::close(writerEnd);
    }
    std::string written;
    char buffer[4096];
    ssize_t count = 0;
    // A pseudo-terminal's reader gets EIO once the last writer has gone.
    while ((count = ::read(reader, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        written.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    }
    ::close(reader);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << written;
    return written;
}

class ProgressRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // 2.4 MB and 0.8 MB: at 64 kB each 40 ms, about 1.5 s and 0.5 s.
        fixture::writeFile(folder_ / "big.bin", std::string(2'400'000, 'b'));
        fixture::writeFile(folder_ / "small.bin", std::string(800'000, 's'));
    }
    std::vector<std::string> files() const { return {folder_ / "big.bin", folder_ / "small.bin"}; }
    std::string container(const char* name) const { return folder_ / name; }

    fixture::TemporaryFolder folder_;
};

TEST_F(ProgressRun, ShowsOneUpdatingLineOnATerminalAndClearsItBeforeTheClosingLine) {
    const std::string written = shareOn(true, true, files(), container("terminal"));
    const auto first = written.find("\rcopying ");
    ASSERT_NE(first, std::string::npos) << written;
    EXPECT_NE(written.find("of 3.2 MB, file 1 of 2\033[K"), std::string::npos) << written;
    EXPECT_NE(written.find("of 3.2 MB, file 2 of 2\033[K"), std::string::npos) << written;
    // Cleared once, after the last update and before anything else is written.
    const auto cleared = written.find("\r\033[K", first);
    ASSERT_NE(cleared, std::string::npos) << written;
    EXPECT_EQ(written.find("copying", cleared), std::string::npos) << written;
    const auto closing = written.find("jotflare-share: posted the share folder ");
    EXPECT_GT(closing, cleared) << written;
    // Every line of the log before the copies ends before the progress starts.
    EXPECT_EQ(written[first - 1], '\n') << written;
    EXPECT_EQ(written.find("\r\033[K", cleared + 1), std::string::npos) << written;
}

TEST_F(ProgressRun, ShowsNothingOnAPipeOrForQuickCopies) {
    for (const bool terminal : {false, true}) {
        const bool slow = !terminal;
        const std::string written =
            shareOn(terminal, slow, files(), container(terminal ? "quick" : "pipe"));
        EXPECT_EQ(written.find("copying"), std::string::npos) << written;
        EXPECT_EQ(written.find('\r'), std::string::npos) << written;
        EXPECT_NE(written.find("info: Shared items posted"), std::string::npos) << written;
    }
}

}  // namespace
