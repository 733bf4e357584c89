/*
 * A window that owns its title-bar buttons, shares its content view, and records itself as the
 * window of each through `_setWindow`. The style given at construction decides which buttons
 * exist. Selector queries are answered from a fixed list, plus one selector whose answer is set
 * per window.
 */
#include "AppKit/NSWindow.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The style bit that gives a titled window each of its buttons, in button order.
constexpr std::array<NSWindowStyleMask, 3> buttonStyles = {
    NSWindowStyleMaskClosable, NSWindowStyleMaskMiniaturizable, NSWindowStyleMaskResizable};

constexpr NSRect buttonFrame{0, 0, 14, 16};

}  // namespace

NSWindow::NSWindow(NSRect, NSWindowStyleMask style) : styleMask_(style) {
    if ((style & NSWindowStyleMaskTitled) == 0) {
        return;
    }
    // A slot whose style bit is missing stays null: titled and closable alone fills only
    // `buttons_[0]`.
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        if ((style & buttonStyles[index]) != 0) {
            buttons_[index] = std::make_unique<NSButton>(buttonFrame);
            buttons_[index]->_setWindow(this);
        }
    }
}

// Others may still hold the content view, so its entry must not keep pointing at a dead window.
NSWindow::~NSWindow() {
    if (contentView_) {
        contentView_->_setWindow(nullptr);
    }
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
    // Detaching comes first so that setting the same view again ends with it attached.
    if (contentView_) {
        contentView_->_setWindow(nullptr);
    }
    contentView_ = std::move(view);
    if (contentView_) {
        contentView_->_setWindow(this);
    }
}

NSButton* NSWindow::standardWindowButton(NSWindowButton button) const {
    return button < buttons_.size() ? buttons_[button].get() : nullptr;
}

bool NSWindow::respondsToSelector(SEL selector) const {
    static const SEL preventsActivation = NSSelectorFromString("_setPreventsActivation:");
    static const std::array<SEL, 7> declared = {
        NSSelectorFromString("styleMask"),
        NSSelectorFromString("contentView"),
        NSSelectorFromString("setContentView:"),
        NSSelectorFromString("collectionBehavior"),
        NSSelectorFromString("setCollectionBehavior:"),
        NSSelectorFromString("standardWindowButton:"),
        NSSelectorFromString("respondsToSelector:"),
    };
    if (selector == nullptr) {
        return false;
    }
    // Must agree with `_setPreventsActivation`, which reads the same flag.
    if (selector == preventsActivation) {
        return answersPreventsActivation_;
    }
    return std::find(declared.begin(), declared.end(), selector) != declared.end();
}

void NSWindow::_setPreventsActivation(bool flag) {
    // Callers must ask `respondsToSelector` first; as with an unknown selector on the platform, an
    // unanswered call ends the process.
    if (!answersPreventsActivation_) {
        std::fprintf(stderr,
                     "[%d] -[NSWindow _setPreventsActivation:]: unrecognized selector sent to "
                     "instance %p\n",
                     static_cast<int>(getpid()), static_cast<void*>(this));
        std::abort();
    }
    preventsActivation_ = flag;
}
