#pragma once

#include "AppKit/NSView.h"

#include <Foundation/NSExtensionContext.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <optional>
#include <string>

class NSBundle;

// What a controller is decoded from; the stand-in decodes nothing from it.
class NSCoder {};

// Manages one view. Held by std::shared_ptr so that work it starts can keep it alive.
class NSViewController : public NSObject, public std::enable_shared_from_this<NSViewController> {
  public:
    // initWithNibName:bundle:. The stand-in loads no nib, so it keeps neither argument.
    NSViewController(std::optional<std::string> nibNameOrNil,
                     std::shared_ptr<NSBundle> nibBundleOrNil);
    // initWithCoder:
    explicit NSViewController(NSCoder& coder);

    // The view, loaded on first use: `loadView()`, then `viewDidLoad()`, on the calling thread.
    std::shared_ptr<NSView> view();
    void setView(std::shared_ptr<NSView> view) { view_ = std::move(view); }

    // Builds the view. The stand-in loads no nib: without an override the view is an empty one.
    virtual void loadView();
    // Called once the view has been loaded.
    virtual void viewDidLoad() {}

    // The extension request this controller serves, or nothing.
    std::shared_ptr<NSExtensionContext> extensionContext() const { return extensionContext_; }
    // The host's side: hands the controller its request before the view loads.
    void setExtensionContext(std::shared_ptr<NSExtensionContext> context) {
        extensionContext_ = std::move(context);
    }

  private:
    std::shared_ptr<NSView> view_;
    std::shared_ptr<NSExtensionContext> extensionContext_;
};
