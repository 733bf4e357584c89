#pragma once

#include "Foundation/NSObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The request that started an extension: the items it was given and the way to end it.
class NSExtensionContext {
  public:
    using Items = std::vector<std::shared_ptr<NSObject>>;
    // Called by the host when the request ends; the system never passes one.
    using CompletionHandler = std::function<void(bool expired)>;

    explicit NSExtensionContext(Items inputItems) : inputItems_(std::move(inputItems)) {}
    virtual ~NSExtensionContext() = default;

    // The objects the host handed over, normally extension items, in order.
    const Items& inputItems() const { return inputItems_; }

    // Ends the request, returning `items` to the host (the system returns none). The stand-in host
    // learns of it through `onComplete`, which this default implementation calls.
    virtual void completeRequestReturningItems(std::optional<Items> items,
                                               CompletionHandler completionHandler);

    // Called, on the completing thread, each time the request is completed.
    void setOnComplete(std::function<void()> onComplete) { onComplete_ = std::move(onComplete); }

  private:
    Items inputItems_;
    std::function<void()> onComplete_;
};
