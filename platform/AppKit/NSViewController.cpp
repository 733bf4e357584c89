/*
 * `view()` tests only `view_`, so an override of `loadView()` must call `setView()`, or every call
 * loads again.
 */
#include "AppKit/NSViewController.h"

NSViewController::NSViewController(std::optional<std::string>, std::shared_ptr<NSBundle>) {}

NSViewController::NSViewController(NSCoder&) {}

std::shared_ptr<NSView> NSViewController::view() {
    if (!view_) {
        loadView();
        viewDidLoad();
    }
    return view_;
}

void NSViewController::loadView() {
    setView(std::make_shared<NSView>(NSZeroRect));
}
