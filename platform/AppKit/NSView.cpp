#include "AppKit/NSView.h"

#include <mutex>
#include <unordered_map>

namespace {

// Every live view with its window. Script hands views back as raw pointers, so a view's window is
// kept here rather than in the view: a lookup never reads the memory a pointer points to.
struct LiveViews {
    std::mutex lock;
    std::unordered_map<const NSView*, NSWindow*> windows;
};

// Never destroyed, so that views freed late at process exit can still leave it.
LiveViews& liveViews() {
    static LiveViews* instance = new LiveViews;
    return *instance;
}

void enter(const NSView* view) {
    LiveViews& views = liveViews();
    std::lock_guard guard(views.lock);
    views.windows.emplace(view, nullptr);
}

}  // namespace

NSView::NSView(NSRect frame) : frame_(frame) {
    enter(this);
}

NSView::NSView(const NSView& other)
    : NSObject(other), frame_(other.frame_), hidden_(other.hidden_) {
    enter(this);
}

NSView& NSView::operator=(const NSView& other) {
    frame_ = other.frame_;
    hidden_ = other.hidden_;
    return *this;
}

NSView::~NSView() {
    LiveViews& views = liveViews();
    std::lock_guard guard(views.lock);
    views.windows.erase(this);
}

NSWindow* NSView::windowOf(const NSView* view) {
    LiveViews& views = liveViews();
    std::lock_guard guard(views.lock);
    const auto found = views.windows.find(view);
    return found == views.windows.end() ? nullptr : found->second;
}

void NSView::_setWindow(NSWindow* window) {
    LiveViews& views = liveViews();
    std::lock_guard guard(views.lock);
    views.windows[this] = window;
}
