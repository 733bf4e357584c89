/*
 * Ends a request by running the host's callback, then the completion handler, dropping the
 * returned items.
 */
#include "Foundation/NSExtensionContext.h"

void NSExtensionContext::completeRequestReturningItems(std::optional<Items>,
                                                       CompletionHandler completionHandler) {
    // Either callback may be unset, and calling an empty std::function would throw.
    if (onComplete_) {
        onComplete_();
    }
    if (completionHandler) {
        completionHandler(false);
    }
}
