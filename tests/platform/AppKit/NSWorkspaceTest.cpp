#include <AppKit/NSWorkspace.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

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

TEST_F(OpenerTest, RunsTheProgramWithTheURLAsItsOnlyArgumentAndReportsItsStatus) {
    // The URL is passed as one argument, never through a shell: its characters stay as they are.
    const auto url = *URL::URLWithString("kemra://jot-flare?x=1;$(touch%20y)");
    EXPECT_TRUE(NSWorkspace::withOpener(recordingProgram(0))->openURL(url));
    EXPECT_FALSE(NSWorkspace::withOpener(recordingProgram(3))->openURL(url));
    EXPECT_EQ(recorded(), url.absoluteString() + "\n" + url.absoluteString() + "\n");
}

TEST_F(OpenerTest, AMissingProgramIsAFailureNotACrash) {
    const auto url = *URL::URLWithString("kemra://jot-flare");
    EXPECT_FALSE(NSWorkspace::withOpener((folder_ / "no-such-program").string())->openURL(url));
    EXPECT_FALSE(NSWorkspace::withOpener("jotflare-no-such-opener-on-path")->openURL(url));
}

TEST_F(OpenerTest, AStartGuardDecidesEachStart) {
    const auto url = *URL::URLWithString("kemra://jot-flare");
    int asked = 0;
    const auto refuse = [&](const std::function<bool()>&) { return ++asked, false; };
    const auto allow = [&](const std::function<bool()>& start) { return ++asked, start(); };
    EXPECT_FALSE(NSWorkspace::withOpener(recordingProgram(0), refuse)->openURL(url));
    EXPECT_EQ(recorded(), "");
    EXPECT_TRUE(NSWorkspace::withOpener(recordingProgram(0), allow)->openURL(url));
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
