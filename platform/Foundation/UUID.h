#pragma once

#include <string>

// A random (version 4) universally unique identifier.
class UUID {
  public:
    // A fresh identifier from the system's random source. Never fails: without one it ends the
    // process, because identifiers that could collide would mix shares.
    UUID();
    // The 36-character text form, upper-case hexadecimal in groups of 8, 4, 4, 4 and 12.
    std::string uuidString() const;

  private:
    unsigned char bytes_[16];
};
