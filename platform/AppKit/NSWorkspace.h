#pragma once

#include <Foundation/URL.h>

#include <memory>
#include <string>

// The desktop's services for opening things.
class NSWorkspace {
  public:
    virtual ~NSWorkspace() = default;

    // The process-wide workspace: one that opens URLs with "xdg-open" unless another was set.
    static std::shared_ptr<NSWorkspace> sharedWorkspace();
    // Puts `workspace` in place of the shared one (nullptr restores the default).
    static void setSharedWorkspace(std::shared_ptr<NSWorkspace> workspace);

    // A workspace that opens a URL by running `program URL` directly (no shell) and waiting for it.
    static std::shared_ptr<NSWorkspace> withOpener(std::string program);

    // openURL: true when the URL was opened (for the opener program: it ran and exited with 0).
    virtual bool openURL(const URL& url) = 0;
};
