#pragma once

#include "AppKit/NSView.h"

// A push button; a window's title-bar buttons are buttons. Whether it shows is the view's
// `isHidden` / `setHidden:`.
class NSButton : public NSView {
  public:
    // initWithFrame:
    explicit NSButton(NSRect frame) : NSView(frame) {}
};
