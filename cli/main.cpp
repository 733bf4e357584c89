// jotflare-share: runs the share extension from a command line, in the share sheet's place.

#include "cli/JotflareShare.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = cli::runJotflareShare(arguments, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
