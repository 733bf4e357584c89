#pragma once

#include "Foundation/NSAttributedString.h"
#include "Foundation/NSItemProvider.h"
#include "Foundation/NSObject.h"

#include <memory>
#include <optional>
#include <vector>

// One shared item of an extension request: its attachments and the text that accompanies it.
class NSExtensionItem : public NSObject {
  public:
    using Attachments = std::vector<std::shared_ptr<NSItemProvider>>;

    // The item providers in order, or nothing when the item has no attachments at all.
    const std::optional<Attachments>& attachments() const { return attachments_; }
    void setAttachments(std::optional<Attachments> attachments) {
        attachments_ = std::move(attachments);
    }

    const std::optional<NSAttributedString>& attributedContentText() const { return contentText_; }
    void setAttributedContentText(std::optional<NSAttributedString> text) {
        contentText_ = std::move(text);
    }

  private:
    std::optional<Attachments> attachments_;
    std::optional<NSAttributedString> contentText_;
};
