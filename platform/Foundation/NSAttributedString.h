#pragma once

#include <string>

// Text with formatting. Only its plain characters are modelled; formatting never reaches the
// system.
struct NSAttributedString {
    std::string string;
    friend bool operator==(const NSAttributedString&, const NSAttributedString&) = default;
};
