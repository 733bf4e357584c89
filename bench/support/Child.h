#pragma once
// Running one program to its end for a benchmark: the time from its start to the end of the wait,
// and its peak resident memory as wait4 reports it.

#include <string>
#include <vector>

namespace bench {

struct Child {
    // The program (looked up in PATH unless it holds a "/") and its arguments.
    std::vector<std::string> arguments = {};
    // Put before this process's environment, so that each wins over a variable of the same name.
    std::vector<std::string> environment = {};
    // Where the standard streams go.
    std::string input = "/dev/null";
    std::string output = "/dev/null";
    std::string error = "/dev/null";
    // Started with fork and exec rather than posix_spawn. A child that shares this process's
    // memory until its exec (as posix_spawn's does) reports this process's peak as its own; a
    // forked one counts only what this process holds at the fork.
    bool forked = false;
};

struct Exit {
    double seconds;
    int status;  // as waitpid gives it
    long peakKiB;
};

// Runs `child` to its end. Throws when it cannot be started, or when `mustSucceed` and it did not
// exit with status 0.
Exit run(const Child& child, bool mustSucceed = true);

}  // namespace bench
