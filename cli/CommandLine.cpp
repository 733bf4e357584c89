#include "cli/CommandLine.h"

#include "cli/Attachments.h"
#include "cli/Text.h"
#include "cli/UsageError.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>

#include <array>
#include <string_view>
#include <vector>

// The arguments are read by hand rather than with CLI11: CLI11 2.1.2 does not keep positional
// arguments in their place among the options, even with trigger_on_parse(), and the order of the
// attachments is the order of the command line.

namespace cli {
namespace {

enum class Option {
    log,
    opener,
    items,
    text,
    url,
    page,
    title,
    selection,
    contentText,
    file,
    help,
    version,
};

struct OptionName {
    std::string_view name;
    Option option;
    bool takesValue;
};

constexpr std::array kOptions = {
    OptionName{"--log", Option::log, true},
    OptionName{"--opener", Option::opener, true},
    OptionName{"--items", Option::items, true},
    OptionName{"--text", Option::text, true},
    OptionName{"--url", Option::url, true},
    OptionName{"--page", Option::page, true},
    OptionName{"--title", Option::title, true},
    OptionName{"--selection", Option::selection, true},
    OptionName{"--content-text", Option::contentText, true},
    OptionName{"--file", Option::file, true},
    OptionName{"--help", Option::help, false},
    OptionName{"--version", Option::version, false},
};

// A page whose title and selection may still follow.
struct OpenPage {
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> selection;
};

// The attachments in the making. A page is finished once the next attachment starts or the
// arguments end, because its title and selection come after it.
class AttachmentList {
  public:
    void add(std::shared_ptr<NSItemProvider> provider) {
        finishPage();
        attachments_.push_back(std::move(provider));
    }
    void openPage(std::string url) {
        finishPage();
        page_ = OpenPage{std::move(url), std::nullopt, std::nullopt};
    }
    // The page that a `--title` or `--selection` belongs to, or nothing.
    OpenPage* page() { return page_ ? &*page_ : nullptr; }

    NSExtensionItem::Attachments finish() {
        finishPage();
        return std::move(attachments_);
    }

  private:
    void finishPage() {
        if (page_) {
            attachments_.push_back(pageProvider(std::move(page_->url), std::move(page_->title),
                                                std::move(page_->selection)));
            page_.reset();
        }
    }

    NSExtensionItem::Attachments attachments_;
    std::optional<OpenPage> page_;
};

LogChoice logChoice(const std::string& value) {
    if (value == "journal") {
        return LogChoice::journal;
    }
    if (value == "stderr") {
        return LogChoice::standardError;
    }
    if (value == "off") {
        return LogChoice::off;
    }
    throw UsageError("--log: " + shown(value) + " is not journal, stderr or off");
}

// A positional argument: an http or https URL (scheme in any case), a file URL, or a path. A path
// is no text: the name of a file may be any bytes. A URL is ASCII.
std::shared_ptr<NSItemProvider> positional(const std::string& argument) {
    if (const auto url = URL::URLWithString(argument); url && url->scheme()) {
        if (equalsIgnoringASCIICase(*url->scheme(), "http") ||
            equalsIgnoringASCIICase(*url->scheme(), "https")) {
            return urlProvider(argument);
        }
        if (url->isFileURL()) {
            if (url->host() && !equalsIgnoringASCIICase(*url->host(), "localhost")) {
                throw UsageError(shown(argument) + ": names a file on another host");
            }
            if (const auto absolute = existingAbsolutePath(url->path())) {
                return fileProvider(*absolute);
            }
            throw UsageError(shown(argument) + ": no such file or folder");
        }
    }
    // Anything else, a URL of another scheme included, is a path; a file may well be called
    // "notes:today".
    if (const auto absolute = existingAbsolutePath(argument)) {
        return fileProvider(*absolute);
    }
    requireUTF8(argument, shown(argument));
    throw UsageError(shown(argument) +
                     ": neither an existing file or folder nor an http, https or file URL");
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments) {
    CommandLine line;
    AttachmentList attachments;
    std::optional<std::string> contentText;
    // The first argument that makes the item, for the error when a manifest is read as well.
    std::optional<std::string> firstItemArgument;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            attachments.add(positional(argument));
            firstItemArgument = firstItemArgument.value_or("path and URL arguments");
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        const auto equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const OptionName* known = nullptr;
        for (const auto& candidate : kOptions) {
            if (candidate.name == name) {
                known = &candidate;
            }
        }
        if (known == nullptr) {
            throw UsageError(shown(name) + ": unknown option (see --help)");
        }
        const std::string optionName(known->name);
        if (!known->takesValue) {
            if (equals != std::string::npos) {
                throw UsageError(optionName + ": takes no value");
            }
            line.action = known->option == Option::help ? CommandLine::Action::help
                                                        : CommandLine::Action::version;
            return line;
        }

        // The value is the rest after "=", or else the next argument, whatever it begins with: a
        // text to share may well start with "-".
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            throw UsageError(optionName + ": missing its value");
        }

        switch (known->option) {
            case Option::log:
                line.log = logChoice(value);
                continue;
            case Option::opener:
                line.opener = std::move(value);
                continue;
            case Option::items:
                if (line.manifest) {
                    throw UsageError("--items: given twice");
                }
                line.manifest = std::move(value);
                continue;
            default:
                break;
        }

        // Every other option makes part of the item, so its text reaches the extension; the path
        // of `--file` is no text.
        if (known->option != Option::file) {
            requireUTF8(value, optionName);
        }
        firstItemArgument = firstItemArgument.value_or(optionName);
        switch (known->option) {
            case Option::text:
                attachments.add(textProvider(std::move(value)));
                break;
            case Option::url:
                attachments.add(urlProvider(std::move(value)));
                break;
            case Option::page:
                attachments.openPage(std::move(value));
                break;
            case Option::title:
            case Option::selection: {
                OpenPage* page = attachments.page();
                if (page == nullptr) {
                    throw UsageError(optionName + ": no --page before it");
                }
                auto& field = known->option == Option::title ? page->title : page->selection;
                if (field) {
                    throw UsageError(optionName + ": given twice for one --page");
                }
                field = std::move(value);
                break;
            }
            case Option::contentText:
                if (contentText) {
                    throw UsageError("--content-text: given twice");
                }
                contentText = std::move(value);
                break;
            case Option::file:
                if (const auto absolute = existingAbsolutePath(value)) {
                    attachments.add(fileProvider(*absolute));
                } else {
                    throw UsageError("--file " + shown(value) + ": no such file or folder");
                }
                break;
            default:
                break;
        }
    }

    if (line.manifest && firstItemArgument) {
        throw UsageError("--items: cannot be combined with " + *firstItemArgument);
    }
    auto list = attachments.finish();
    if (!list.empty()) {
        line.item->setAttachments(std::move(list));
    }
    if (contentText) {
        line.item->setAttributedContentText(NSAttributedString{std::move(*contentText)});
    }
    return line;
}

}  // namespace cli
