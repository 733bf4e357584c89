#pragma once

#include "AppKit/NSButton.h"
#include "AppKit/NSView.h"

#include <Foundation/NSObject.h>
#include <objc/NSObjCRuntime.h>
#include <objc/objc.h>

#include <array>
#include <memory>

using NSWindowStyleMask = NSUInteger;
enum : NSWindowStyleMask {
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskTitled = 1 << 0,
    NSWindowStyleMaskClosable = 1 << 1,
    NSWindowStyleMaskMiniaturizable = 1 << 2,
    NSWindowStyleMaskResizable = 1 << 3,
};

// How a window takes part in desktop spaces, window cycling and full screen.
using NSWindowCollectionBehavior = NSUInteger;
enum : NSWindowCollectionBehavior {
    NSWindowCollectionBehaviorDefault = 0,
    NSWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0,
    NSWindowCollectionBehaviorMoveToActiveSpace = 1 << 1,
    NSWindowCollectionBehaviorManaged = 1 << 2,
    NSWindowCollectionBehaviorTransient = 1 << 3,
    NSWindowCollectionBehaviorStationary = 1 << 4,
    NSWindowCollectionBehaviorParticipatesInCycle = 1 << 5,
    NSWindowCollectionBehaviorIgnoresCycle = 1 << 6,
    NSWindowCollectionBehaviorFullScreenPrimary = 1 << 7,
    NSWindowCollectionBehaviorFullScreenAuxiliary = 1 << 8,
    NSWindowCollectionBehaviorFullScreenNone = 1 << 9,
    NSWindowCollectionBehaviorFullScreenAllowsTiling = 1 << 11,
    NSWindowCollectionBehaviorFullScreenDisallowsTiling = 1 << 12,
};

// The title-bar buttons, by the index that `standardWindowButton:` takes.
enum NSWindowButton : NSUInteger {
    NSWindowCloseButton = 0,
    NSWindowMiniaturizeButton = 1,
    NSWindowZoomButton = 2,
};

// A window with a content view and title-bar buttons. Like every AppKit object it belongs to the
// main thread. A titled window has a close button when it is closable, a minimise button when it
// is miniaturizable and a zoom button when it is resizable; an untitled window has none.
class NSWindow : public NSObject {
  public:
    // initWithContentRect:styleMask:backing:defer: (the stand-in draws nothing, so there is no
    // backing store to choose).
    NSWindow(NSRect contentRect, NSWindowStyleMask style);
    ~NSWindow() override;
    NSWindow(const NSWindow&) = delete;
    NSWindow& operator=(const NSWindow&) = delete;

    NSWindowStyleMask styleMask() const { return styleMask_; }

    // The view that fills the window, or nullptr. Setting one moves it into this window and the
    // previous one out of it; the window keeps its content view alive.
    const std::shared_ptr<NSView>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<NSView> view);

    NSWindowCollectionBehavior collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(NSWindowCollectionBehavior behavior) {
        collectionBehavior_ = behavior;
    }

    // standardWindowButton: the window's button of that kind, or nullptr when it has none (also
    // for an index that names no button). The button lives as long as the window.
    NSButton* standardWindowButton(NSWindowButton button) const;

    // respondsToSelector: true for the window methods declared here, and for the private
    // "_setPreventsActivation:" only where this window's AppKit has it.
    bool respondsToSelector(SEL selector) const;

    // The private AppKit switch that keeps the window from activating the application. Sending it
    // to a window that does not answer it is a programming error: as on the platform, where that
    // raises an unrecognised-selector exception nobody catches, the process ends with a message.
    void _setPreventsActivation(bool flag);

    // The stand-in's own controls, which AppKit does not offer. Whether this window answers
    // "_setPreventsActivation:" (some system versions lack it; the default is yes), and what it was
    // last set to (the default is no).
    void setAnswersPreventsActivation(bool answers) { answersPreventsActivation_ = answers; }
    bool preventsActivation() const { return preventsActivation_; }

  private:
    NSWindowStyleMask styleMask_;
    NSWindowCollectionBehavior collectionBehavior_ = NSWindowCollectionBehaviorDefault;
    std::shared_ptr<NSView> contentView_;
    std::array<std::unique_ptr<NSButton>, 3> buttons_;
    bool answersPreventsActivation_ = true;
    bool preventsActivation_ = false;
};
