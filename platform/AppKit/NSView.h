#pragma once

#include <Foundation/NSObject.h>

struct NSRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const NSRect&, const NSRect&) = default;
};

inline constexpr NSRect NSZeroRect{};

class NSWindow;

// A rectangle of a window's content. Like every AppKit object it belongs to the main thread; only
// `window` may be asked from any thread.
class NSView : public NSObject {
  public:
    // initWithFrame:
    explicit NSView(NSRect frame);
    // A copy has the same frame and visibility and is in no window.
    NSView(const NSView& other);
    NSView& operator=(const NSView& other);
    ~NSView() override;

    const NSRect& frame() const { return frame_; }

    // The window the view is in, or nullptr for a view in no window.
    NSWindow* window() const { return windowOf(this); }

    // "window" sent through a pointer that nobody vouches for, such as a handle from script. On the
    // platform a message to nil answers nil; here nullptr, a freed view and a pointer to anything
    // else all answer nullptr, because the pointer is looked up among the live views and nothing is
    // read through it. Any thread.
    static NSWindow* windowOf(const NSView* view);

    bool isHidden() const { return hidden_; }
    void setHidden(bool flag) { hidden_ = flag; }

  private:
    friend class NSWindow;
    // Moves the view into `window` (nullptr: out of any window).
    void _setWindow(NSWindow* window);

    NSRect frame_;
    bool hidden_ = false;
};
