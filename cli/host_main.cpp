// jotflare-share-host: shares what a browser extension sends, as the browser's native-messaging
// host.

#include "cli/NativeMessaging.h"

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A browser that has gone makes the reply's write fail with EPIPE rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const int replies = cli::takeStandardOutputForReplies();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return cli::runNativeMessagingHost(arguments, STDIN_FILENO, replies);
}
