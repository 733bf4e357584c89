#include "AppKit/NSViewController.h"

NSViewController::NSViewController(std::optional<std::string> nibNameOrNil,
                                   std::shared_ptr<NSBundle> nibBundleOrNil)
    : nibName_(std::move(nibNameOrNil)), nibBundle_(std::move(nibBundleOrNil)) {}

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
