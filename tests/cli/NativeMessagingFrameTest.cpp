// Reading one frame from a pipe that delivers it in pieces, as a browser's pipe may: the program
// tests hand the host its input from a file, which always reads whole.

#include "cli/NativeMessaging.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(NativeMessagingFrame, ReadsAMessageThatArrivesInPiecesAndNotABytePastIt) {
    const std::string message = R"({"items": []})";
    const std::string frame = cli::framed(message);
    ASSERT_EQ(frame.size(), sizeof(std::uint32_t) + message.size());
    // Cut inside the length, at its end, and inside the message; then the next bytes.
    const std::vector<std::string> pieces = {frame.substr(0, 1), frame.substr(1, 3),
                                             frame.substr(4, 5), frame.substr(9), "next"};
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (const auto& piece : pieces) {
            ASSERT_EQ(::write(ends[1], piece.data(), piece.size()),
                      static_cast<ssize_t>(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(ends[1]);
    });
    std::string read;
    EXPECT_NO_THROW(read = cli::readMessage(ends[0]));
    EXPECT_EQ(read, message);
    char rest[16] = {};
    EXPECT_EQ(::read(ends[0], rest, sizeof rest), 4);
    EXPECT_STREQ(rest, "next");
    writer.join();
    ::close(ends[0]);
}

}  // namespace
