#pragma once
// The principal class of the share extension: runs one share from the share sheet to the wake-up.

#include "share/ShareItems.h"

#include <AppKit/NSViewController.h>
#include <os/Log.h>

#include <memory>

class ShareViewController final : public NSViewController {
  public:
    // initWithNibName:bundle: and initWithCoder:, unchanged. The controller must be owned by a
    // std::shared_ptr, because the share task that `viewDidLoad` starts holds it until the task
    // ends.
    using NSViewController::NSViewController;

    // An empty view of zero size.
    void loadView() override;

    // Starts the share task on the main executor and returns at once. Main thread only.
    void viewDidLoad() override;

    // The channel that the whole extension logs to, created once on first use from any thread.
    static const os::Logger& logger();

    // The wake-up URL that tells the main application that the mailbox may hold a new share.
    static constexpr std::string_view kWakeUpURL = "kemra://jot-flare";

    // The application group whose container holds the mailbox.
    static constexpr std::string_view kApplicationGroup = "K3Q9TRWM2X.com.ketterly.vantorix";
    // The mailbox: the folder of the group container that the main application reads shares from.
    static constexpr std::string_view kMailboxFolder = "JotFlareShares";
    // The suffix of a share folder's working name; the final name is the same without it. The main
    // application only ever reads folders under their final name, so the rename is the post.
    static constexpr std::string_view kPartialSuffix = ".partial";

  private:
    // Lets the writer's tests and benchmark call `post` on its own.
    friend struct MailboxWriterAccess;

    static async::Task<void> share(std::shared_ptr<ShareViewController> controller,
                                   ShareItems::Items items);
    // The mailbox writer: posts `items` as one share folder in the mailbox, complete under its
    // final name, and logs the outcome. Never fails. Runs on the main executor.
    static async::Task<void> post(ShareItems items);
};
