// jotflare-share: runs the share extension from a command line, in the share sheet's place.

#include "cli/JotflareShare.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A reader that has gone makes a write fail with EPIPE rather than end the share: a log line
    // is then dropped, and an answer to --help reports its failure in the exit status.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = cli::runJotflareShare(arguments, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
