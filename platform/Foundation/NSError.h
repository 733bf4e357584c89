#pragma once

#include <string>

// A failure described for people: a domain, a code within it and a full-sentence description.
struct NSError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;

    // An error of the POSIX domain for `errno` value `code`, described as "<what>: <strerror>".
    static NSError posix(int code, const std::string& what);
};
