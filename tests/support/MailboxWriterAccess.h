#pragma once
// The mailbox writer on its own, for its tests and its benchmark.

#include "share/ShareViewController.h"

struct MailboxWriterAccess {
    static async::Task<void> post(ShareItems items) {
        return ShareViewController::post(std::move(items));
    }
};
