#pragma once
// The command line of jotflare-share: its options, and the one extension item that they and the
// positional arguments make.

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSExtensionItem.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace cli {

enum class LogChoice { standard, journal, standardError, off };

struct CommandLine {
    enum class Action { share, help, version };

    Action action = Action::share;
    LogChoice log = LogChoice::standard;  // the journal where it runs, else standard error
    std::string opener = std::string(NSWorkspace::kDefaultOpener);
    // `--notify`: the run ends with a desktop notification of its outcome, for a share started
    // where no terminal shows the closing line (a desktop entry, a Share menu).
    bool notify = false;
    // `--items`: the manifest's path, "-" for standard input. The item below is then unused.
    std::optional<std::string> manifest;
    // The item that the item options and positional arguments make, its attachments in
    // command-line order.
    std::shared_ptr<NSExtensionItem> item = std::make_shared<NSExtensionItem>();
};

// The value of `--log`: "journal", "stderr" or "off". Throws UsageError for any other.
LogChoice parseLogChoice(const std::string& value);

// The value of the option `arguments[i]`, named `name`: the rest after its "=" at `equals` (npos
// when it has none), or else the next argument, whatever it begins with (a text to share may well
// start with "-"); `i` then moves past it. Throws UsageError when there is none.
std::string optionValue(std::span<const std::string> arguments, std::size_t& i, std::size_t equals,
                        const std::string& name);

// Reads the arguments after the program name. `--help` and `--version` take effect where they
// stand: what follows them is not read. Paths are checked against the file system here, so that a
// missing file is refused before anything is shared. Throws UsageError on any bad argument.
CommandLine parseCommandLine(std::span<const std::string> arguments);

}  // namespace cli
