/*
 * Checks how the log functions turn a format and its arguments into text, and how that text
 * reaches a sink. The first test calls os::render directly; the others go through an os::Logger
 * and read what a memory sink or the captured stderr received. The sink is process-wide state, so
 * each of those tests installs its own before logging and the fixture takes it away afterwards.
 */
#include <os/Log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LogRender, RendersPlaceholdersAsTheSystemLogShowsThem) {
    using Args = std::vector<os::LogArgument>;
    struct Case {
        std::string format;
        Args arguments;
        std::string expected;
    };
    // Arguments are used in order by the placeholders that need one. A placeholder with no
    // argument left, or with one of another kind such as a bool for %ld, renders as <invalid>,
    // while an unknown or cut-off one stays as written. Inserted text is not scanned again: "a%ld"
    // followed by "b" gives "a%ldb".
    const std::vector<Case> cases = {
        {"plain", {}, "plain"},
        {"Shared item types: %{public}s",
         {std::string_view("public.url, public.plain-text")},
         "Shared item types: public.url, public.plain-text"},
        {"Page info: link %{bool}d, selection %{bool}d",
         {true, false},
         "Page info: link true, selection false"},
        {"Shared items posted: %ld link(s), %ld of %ld file(s), text %{bool}d",
         {2L, 0L, 3L, true},
         "Shared items posted: 2 link(s), 0 of 3 file(s), text true"},
        {"%ld", {-4L}, "-4"},
        {"100%%", {}, "100%"},
        {"missing %{public}s", {}, "missing <invalid>"},
        {"wrong kind %ld", {true}, "wrong kind <invalid>"},
        {"unknown %q", {}, "unknown %q"},
        {"trailing %", {}, "trailing %"},
        {"%{public}s%{public}s", {std::string_view("a%ld"), std::string_view("b")}, "a%ldb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::render(c.format, c.arguments), c.expected) << c.format;
    }
}

class LoggerTest : public testing::Test {
  protected:
    // A sink left installed would receive the log lines of later tests in the same process.
    void TearDown() override { os::setSink(nullptr); }
};

TEST_F(LoggerTest, WritesRenderedLinesWithSubsystemCategoryAndLevel) {
    auto sink = std::make_shared<os::MemorySink>();
    os::setSink(sink);
    const os::Logger logger{"com.example.subsystem", "things"};
    logger.info("count %ld, flag %{bool}d, name %{public}s", 3, false, std::string("x"));
    logger.error("failed: %{public}s", "disk full");

    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "com.example.subsystem");
    EXPECT_EQ(entries[0].category, "things");
    EXPECT_EQ(entries[0].level, os::LogLevel::info);
    EXPECT_EQ(entries[0].message, "count 3, flag false, name x");
    EXPECT_EQ(entries[1].level, os::LogLevel::error);
    EXPECT_EQ(entries[1].message, "failed: disk full");
}

TEST_F(LoggerTest, DisabledLevelsWriteNothing) {
    auto infoOff = std::make_shared<os::MemorySink>(/*infoEnabled=*/false);
    os::setSink(infoOff);
    const os::Logger logger{"s", "c"};
    EXPECT_FALSE(logger.isEnabled(os::LogLevel::info));
    EXPECT_TRUE(logger.isEnabled(os::LogLevel::error));
    logger.info("dropped");
    logger.error("kept");
    EXPECT_EQ(infoOff->messages(), std::vector<std::string>{"kept"});

    // The same logger now answers for the new sink, so it asks the current sink each time rather
    // than remembering one.
    os::setSink(os::offSink());
    EXPECT_FALSE(logger.isEnabled(os::LogLevel::error));
}

TEST_F(LoggerTest, StderrSinkWritesOneLinePerMessageWithItsLevel) {
    os::setSink(os::stderrSink());
    const os::Logger logger{"s", "c"};
    // Capture has to begin before the first message; GetCapturedStderr both ends it and returns
    // the text.
    testing::internal::CaptureStderr();
    logger.info("Shared items posted: %ld link(s)", 1);
    logger.error("Shared items not posted: %{public}s", "no group container");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "info: Shared items posted: 1 link(s)\nerror: Shared items not posted: no group "
              "container\n");
}

// A message holding controls, as a type identifier from another application can, stays one line
// that neither forges another nor drives the terminal.
TEST_F(LoggerTest, StderrSinkEscapesControlsSoThatAMessageStaysOneLine) {
    struct Case {
        std::string message;
        std::string line;
    };
    // The second message has an explicit length of 8 because its second byte is a NUL, which would
    // otherwise end the string after "a". Line feed, return and tab become their short escapes;
    // the other controls here, 0x7f included, become \x with two hex digits.
    const std::vector<Case> cases = {
        {"x\ninfo: Shared items posted: 9 link(s)\x1b[2K",
         "info: x\\ninfo: Shared items posted: 9 link(s)\\x1b[2K\n"},
        {std::string("a\0b\r\t\x01\x1f\x7f", 8), "info: a\\x00b\\r\\t\\x01\\x1f\\x7f\n"},
        // Printable text, UTF-8 and a backslash of its own are left as they are.
        {"caf\xc3\xa9 \\n ~", "info: caf\xc3\xa9 \\n ~\n"},
    };
    os::setSink(os::stderrSink());
    const os::Logger logger{"s", "c"};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        logger.info("%{public}s", c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }

    // The journal gets the exact text; only the terminal's copy is escaped.
    auto memory = std::make_shared<os::MemorySink>();
    os::setSink(memory);
    logger.info("%{public}s", cases[0].message);
    EXPECT_EQ(memory->messages(), std::vector<std::string>{cases[0].message});
}

}  // namespace
