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
// is no text: the name of a file may be any bytes. An argument that begins with a scheme is read
// as the address that a browser shows, whatever its query or fragment holds.
std::shared_ptr<NSItemProvider> positional(const std::string& argument) {
    // No scheme without a colon: a plain path, the most common argument, is not parsed as a URL.
    if (const auto url = argument.find(':') == std::string::npos
                             ? std::nullopt
                             : URL::URLWithString(sharedAddress(argument));
        url && url->scheme()) {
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

// What the options build while the arguments are read.
struct Reading {
    CommandLine line;
    AttachmentList attachments;
    std::optional<std::string> contentText;
    // The first argument that makes the item, for the error when a manifest is read as well.
    std::optional<std::string> firstItemArgument;
};

// What an option takes, and what its value is to the share.
enum class Takes {
    nothing,   // no value; the option ends the reading where it stands
    flag,      // no value; a setting that the reading goes on after
    setting,   // a value that sets how the program runs
    itemText,  // a text of the item, which must be UTF-8 to reach the extension
    itemPath,  // the path of a file of the item: any bytes
};

struct Option {
    std::string_view name;
    Takes takes;
    void (*handle)(Reading& reading, std::string value);
};

// One of a page's fields, `--title` or `--selection`, which belongs to the page before it.
using PageField = std::optional<std::string> OpenPage::*;
void setPageField(Reading& reading, std::string_view name, PageField field, std::string value) {
    OpenPage* page = reading.attachments.page();
    if (page == nullptr) {
        throw UsageError(std::string(name) + ": no --page before it");
    }
    if (page->*field) {
        throw UsageError(std::string(name) + ": given twice for one --page");
    }
    page->*field = std::move(value);
}

constexpr std::array kOptions = {
    Option{"--log", Takes::setting,
           [](Reading& reading, std::string value) { reading.line.log = logChoice(value); }},
    Option{"--opener", Takes::setting,
           [](Reading& reading, std::string value) { reading.line.opener = std::move(value); }},
    Option{"--notify", Takes::flag,
           [](Reading& reading, std::string) { reading.line.notify = true; }},
    Option{"--items", Takes::setting,
           [](Reading& reading, std::string value) {
               if (reading.line.manifest) {
                   throw UsageError("--items: given twice");
               }
               reading.line.manifest = std::move(value);
           }},
    Option{"--text", Takes::itemText,
           [](Reading& reading, std::string value) {
               reading.attachments.add(textProvider(std::move(value)));
           }},
    Option{"--url", Takes::itemText,
           [](Reading& reading, std::string value) {
               reading.attachments.add(urlProvider(std::move(value)));
           }},
    Option{"--page", Takes::itemText,
           [](Reading& reading, std::string value) {
               reading.attachments.openPage(std::move(value));
           }},
    Option{"--title", Takes::itemText,
           [](Reading& reading, std::string value) {
               setPageField(reading, "--title", &OpenPage::title, std::move(value));
           }},
    Option{"--selection", Takes::itemText,
           [](Reading& reading, std::string value) {
               setPageField(reading, "--selection", &OpenPage::selection, std::move(value));
           }},
    Option{"--content-text", Takes::itemText,
           [](Reading& reading, std::string value) {
               if (reading.contentText) {
                   throw UsageError("--content-text: given twice");
               }
               reading.contentText = std::move(value);
           }},
    Option{"--file", Takes::itemPath,
           [](Reading& reading, std::string value) {
               const auto absolute = existingAbsolutePath(value);
               if (!absolute) {
                   throw UsageError("--file " + shown(value) + ": no such file or folder");
               }
               reading.attachments.add(fileProvider(*absolute));
           }},
    Option{"--help", Takes::nothing,
           [](Reading& reading, std::string) { reading.line.action = CommandLine::Action::help; }},
    Option{
        "--version", Takes::nothing,
        [](Reading& reading, std::string) { reading.line.action = CommandLine::Action::version; }},
};

const Option* findOption(std::string_view name) {
    for (const auto& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

std::string optionValue(std::span<const std::string> arguments, std::size_t& i, std::size_t equals,
                        const std::string& name) {
    if (equals != std::string::npos) {
        return arguments[i].substr(equals + 1);
    }
    if (i + 1 < arguments.size()) {
        return arguments[++i];
    }
    throw UsageError(name + ": missing its value");
}

LogChoice parseLogChoice(const std::string& value) {
    return logChoice(value);
}

namespace {

CommandLine readArguments(std::span<const std::string> arguments, Reading& reading) {
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            reading.attachments.add(positional(argument));
            reading.firstItemArgument =
                reading.firstItemArgument.value_or("path and URL arguments");
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        const auto equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const Option* option = findOption(name);
        if (option == nullptr) {
            throw UsageError(shown(name) + ": unknown option (see --help)");
        }
        const std::string optionName(option->name);
        if (option->takes == Takes::nothing) {
            if (equals != std::string::npos) {
                throw UsageError(optionName + ": takes no value");
            }
            option->handle(reading, {});
            return std::move(reading.line);
        }
        if (option->takes == Takes::flag) {
            if (equals != std::string::npos) {
                throw UsageError(optionName + ": takes no value");
            }
            option->handle(reading, {});
            continue;
        }

        std::string value = optionValue(arguments, i, equals, optionName);
        if (option->takes == Takes::itemText) {
            requireUTF8(value, optionName);
        }
        if (option->takes != Takes::setting) {
            reading.firstItemArgument = reading.firstItemArgument.value_or(optionName);
        }
        option->handle(reading, std::move(value));
    }

    CommandLine& line = reading.line;
    if (line.manifest && reading.firstItemArgument) {
        throw UsageError("--items: cannot be combined with " + *reading.firstItemArgument);
    }
    auto list = reading.attachments.finish();
    if (!list.empty()) {
        line.item->setAttachments(std::move(list));
    }
    if (reading.contentText) {
        line.item->setAttributedContentText(NSAttributedString{std::move(*reading.contentText)});
    }
    return std::move(reading.line);
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments) {
    Reading reading;
    try {
        return readArguments(arguments, reading);
    } catch (UsageError& error) {
        error.notify = reading.line.notify;
        throw;
    }
}

}  // namespace cli
