#pragma once

#include <Foundation/NSObject.h>

struct NSRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const NSRect&, const NSRect&) = default;
};

inline constexpr NSRect NSZeroRect{};

// A rectangle of a window's content.
class NSView : public NSObject {
  public:
    // initWithFrame:
    explicit NSView(NSRect frame) : frame_(frame) {}

    const NSRect& frame() const { return frame_; }

  private:
    NSRect frame_;
};
