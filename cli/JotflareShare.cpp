#include "cli/JotflareShare.h"

#include "cli/CommandLine.h"
#include "cli/GroupContainer.h"
#include "cli/Interruption.h"
#include "cli/Manifest.h"
#include "cli/ProviderThread.h"
#include "cli/ShareFolderWatch.h"
#include "cli/ShareLog.h"
#include "cli/Text.h"
#include "cli/UsageError.h"
#include "cli/Version.h"

#include <AppKit/NSWorkspace.h>
#include <Foundation/FileDescriptor.h>
#include <Foundation/NSFileManager.h>
#include <async/Executors.h>
#include <os/Log.h>
#include <share/ShareViewController.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <system_error>

namespace cli {
namespace {

constexpr std::string_view kProgram = "jotflare-share";

// The bytes of an open file as a stream, read as the parser asks for them; a failed read ends the
// stream and keeps its errno value for the reason.
class FileStreamBuffer final : public std::streambuf {
  public:
    explicit FileStreamBuffer(int descriptor) : descriptor_(descriptor) {}

    // The errno value of the read that failed, or 0.
    int error() const { return error_; }

  protected:
    int_type underflow() override {
        for (;;) {
            const ssize_t count = ::read(descriptor_.get(), buffer_, sizeof buffer_);
            if (count > 0) {
                setg(buffer_, buffer_, buffer_ + count);
                return traits_type::to_int_type(buffer_[0]);
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                error_ = errno;
            }
            return traits_type::eof();
        }
    }

  private:
    foundation::FileDescriptor descriptor_;
    char buffer_[64 * 1024];
    int error_ = 0;
};

// The items of the manifest named by `--items`, read straight into the parser, so that neither
// the whole text is held beside its JSON nor a device without end is read on. Throws UsageError
// naming the file when it cannot be read, before any fault that its cut-off text shows.
NSExtensionContext::Items readManifestFrom(const std::string& source, std::istream& input) {
    std::optional<NSExtensionContext::Items> items;
    std::optional<UsageError> refusal;
    const auto read = [&](std::istream& stream) {
        try {
            items = readManifest(stream);
        } catch (const UsageError& error) {
            refusal = error;
        }
    };
    if (source == "-") {
        read(input);
        if (input.bad()) {
            throw UsageError("--items -: cannot read standard input");
        }
    } else {
        const int opened = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (opened < 0) {
            throw UsageError("--items " + shown(source) + ": " + std::strerror(errno));
        }
        FileStreamBuffer file(opened);
        std::istream stream(&file);
        read(stream);
        if (file.error() != 0) {
            throw UsageError("--items " + shown(source) + ": " + std::strerror(file.error()));
        }
    }
    if (refusal) {
        throw *refusal;
    }
    return std::move(*items);
}

// Where the log goes by the user's choice, with the default resolved. A journal whose client
// library cannot be loaded is standard error, as one without its socket is by default; the
// client is loaded only here, when the journal is the destination.
LogChoice resolved(LogChoice choice) {
    switch (choice) {
        case LogChoice::standard:
            return os::journalIsRunning() ? LogChoice::journal : LogChoice::standardError;
        case LogChoice::journal:
            return os::journalClientLoads() ? LogChoice::journal : LogChoice::standardError;
        case LogChoice::standardError:
        case LogChoice::off:
            break;
    }
    return choice;
}

std::shared_ptr<os::LogSink> sinkFor(LogChoice choice) {
    switch (choice) {
        case LogChoice::journal:
            return os::journalSink();
        case LogChoice::standardError:
            return os::stderrSink();
        case LogChoice::off:
            return os::offSink();
        case LogChoice::standard:
            break;
    }
    return os::defaultSink();
}

// Writes one whole line to standard error, or nothing; never through a stream, so that it can
// also be written while another thread ends the process.
void writeLine(const std::string& line) {
    foundation::writeAll(STDERR_FILENO, line);
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// The line that ends a run on a terminal: the share folder that this run posted, or that
// nothing was posted and why. A folder's path is no shared content; it is escaped as log lines
// are, since it comes from the environment.
std::string closingLine(std::string_view program, const ShareFolderWatch& watch,
                        const ShareLog& log, std::optional<int> interruption) {
    std::string line(program);
    if (const auto posted = watch.postedFolder()) {
        line += ": posted the share folder " + os::escapedControls(posted->string());
    } else if (interruption) {
        line += ": nothing was posted: interrupted by ";
        line += signalName(*interruption);
    } else if (const auto reason = log.notPostedReason()) {
        line += ": nothing was posted: " + os::escapedControls(*reason);
    } else {
        line += ": nothing was posted: no text, link or file to share";
    }
    return line + '\n';
}

// Everything the share needs, checked before any of it starts.
struct Share {
    CommandLine line;
    NSExtensionContext::Items items;
};

// Reads the arguments and the manifest. Throws UsageError, also for a fault that nlohmann reports
// itself.
Share prepare(std::span<const std::string> arguments, std::istream& input) {
    Share share{parseCommandLine(arguments), {}};
    if (share.line.action != CommandLine::Action::share) {
        return share;
    }
    if (share.line.manifest) {
        try {
            share.items = readManifestFrom(*share.line.manifest, input);
        } catch (const nlohmann::json::exception& error) {
            throw UsageError(std::string("manifest: ") + error.what());
        } catch (const std::bad_alloc&) {
            // An endless or huge manifest is the input's fault, not the program's; what it held
            // is freed by now, so the line can be written.
            throw UsageError("the manifest does not fit in memory");
        }
    } else {
        share.items.push_back(share.line.item);
    }
    return share;
}

// The status of a help or version answer: a text that did not reach its reader (a pipe whose
// reader has gone, a full disk) is no answer.
int answered(std::ostream& output, std::ostream& errors) {
    if (output.flush()) {
        return kExitCompleted;
    }
    errors << kProgram << ": cannot write to standard output\n";
    return kExitOutputFailed;
}

}  // namespace

const std::string& usageText() {
    static const std::string text = R"(Usage: jotflare-share [OPTION ...] [--] [PATH|URL ...]

Shares text, links, a browser page and files with Vantorix, as the share sheet
would: the share extension folds them into one share, posts it into the mailbox
and wakes Vantorix.

Item options; they and the positional arguments make one shared item whose
attachments keep their command-line order:
  --text TEXT           a plain-text attachment (public.plain-text).
  --url URL             a link attachment (public.url); left out unless an
                        http: or https: URL.
  --page URL            a browser page's information
                        (com.apple.property-list), with
    [--title TEXT]        the page's title and
    [--selection TEXT]    its selected text, each at most once, after their
                          --page and before the next attachment.
  --content-text TEXT   the text that accompanies the item (at most once).
  --file PATH           a file or folder attachment: its type by extension
                        (public.folder for a folder), then public.file-url;
                        suggested name: its file name. A symbolic link stands
                        for what it leads to; one that leads nowhere is
                        shared as a file that cannot be read.
  PATH | URL            an http: or https: URL is a link attachment; a file:
                        URL or an existing path is a file attachment;
                        anything else is refused.
  --                    what follows is positional, even when it begins with
                        "-".
An address (of --url, --page, or a positional argument that begins with a
scheme) is taken as a browser gives it: what may not stand in a URL is
percent-encoded, a "%" without two hex digits after it becomes "%25", a second
"#" "%23"; a user name and password are left out.

Other options:
  --items FILE|-        read the items from a JSON manifest (FILE, or "-" for
                        standard input) instead; not combined with item
                        options.
  --log journal|stderr|off
                        where the log goes; by default the systemd journal
                        where it runs, else standard error ("info: MESSAGE",
                        "error: MESSAGE", with control characters escaped).
                        When standard error is a terminal, the lines show
                        there too, and a last line names the posted share
                        folder or says why nothing was posted; "off" shows
                        nothing.
  --opener PROGRAM      starts "PROGRAM kemra://jot-flare" to wake Vantorix,
                        without a shell (default: xdg-open), in a session of
                        its own with its input and output on /dev/null, and
                        never waits for it; a failure to start it is logged
                        in one line and changes nothing.
  --help                this text.
  --version             the program's version.
Values go as "--opt VALUE" or "--opt=VALUE"; a value may begin with "-". Texts
must be UTF-8; paths may hold any bytes.

Manifest:
  {"items": [ITEM, ...]}
  ITEM      {"contentText": TEXT?, "attachments": [PROVIDER, ...]?}
  PROVIDER  {"types": [ID, ...], "items": {ID: VALUE, ...}?,
             "fileRepresentations": {ID: {"path": PATH}, ...}?,
             "suggestedName": TEXT?}
  VALUE     exactly one of:
              {"text": S}            a string
              {"attributedText": S}  an attributed string
              {"url": S}             a URL; S must parse as one
              {"fileURL": PATH}      the file URL of an existing file or
                                     folder (of what a symbolic link there
                                     leads to)
              {"dataText": S}        the UTF-8 bytes of S
              {"dataBase64": S}      the bytes that S encodes in base64
              {"dictionary": OBJECT} a property-list dictionary (strings,
                                     numbers, booleans, arrays, objects; no
                                     null), at most 256 levels deep
              {"error": S}           loading fails with the description S
              {"other": true}        an object of a kind no loader expects
  At most 512 levels of arrays and objects and 1,000,000 values in all; no NUL
  byte. Loading a type delivers the entry of the provider's first type that
  conforms to it; a file representation is a temporary copy of what PATH leads
  to, removed after use. Relative paths are taken against the current folder.
  Unknown keys are refused.

Group container of K3Q9TRWM2X.com.ketterly.vantorix (the mailbox is
JotFlareShares/ inside it):
  1. $JOTFLARE_GROUP_CONTAINER when set; set but empty or relative: there is
     none;
  2. else $XDG_DATA_HOME/K3Q9TRWM2X.com.ketterly.vantorix when XDG_DATA_HOME
     is absolute;
  3. else $HOME/.local/share/K3Q9TRWM2X.com.ketterly.vantorix when HOME is
     absolute;
  4. else there is none, and the share is not posted.
  Nothing is created there by this program; the extension creates what it
  posts, each share folder with mode 0700, and the container and mailbox too
  where it makes them.

Exit status:
  0   the share request was completed, whatever became of the post (the log
      tells).
  2   a bad argument or manifest: one line "jotflare-share: REASON" on
      standard error; nothing was shared and Vantorix was not woken.
  70  an internal fault, or a share that could not start (a thread that could
      not be created): the share ended without completing its request; one
      line on standard error says what failed.
  74  the help or version text could not be written.
  129, 130, 143
      the share was stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal's
      number) before its share folder took its final name: nothing of it is
      left in the mailbox or the temporary folder, and Vantorix was not woken.
      Such a signal once the share folder has its final name removes nothing
      and stops nothing: the run ends as if it had not come.
)";
    return text;
}

std::shared_ptr<os::LogSink> logSinkFor(LogChoice choice) {
    return sinkFor(resolved(choice));
}

ShareRun runShare(std::string_view program, LogChoice logChoice, const std::string& opener,
                  NSExtensionContext::Items items) {
    // When standard error is a terminal, a person is watching: show the log there too and end
    // with a line of the run's own. A log that is off stays quiet.
    const LogChoice choice = resolved(logChoice);
    const bool watched = choice != LogChoice::off && ::isatty(STDERR_FILENO) == 1;
    const auto log = std::make_shared<ShareLog>(
        sinkFor(choice),
        watched && choice != LogChoice::standardError ? os::stderrSink() : nullptr);

    std::optional<URL> container;
    std::optional<std::filesystem::path> mailbox;
    if (const auto path = groupContainerPath(processEnvironment)) {
        container = URL::fileURLWithPath(*path, true);
        mailbox = (std::filesystem::path(container->path()) / ShareViewController::kMailboxFolder)
                      .lexically_normal();
    }
    const auto watch =
        std::make_shared<ShareFolderWatch>(NSFileManager::defaultManager(), std::move(mailbox));

    // First, while this is the only thread: every thread started from here on keeps the
    // interruptions blocked, for the watching one to take.
    const auto closed = std::make_shared<std::atomic<bool>>(false);
    try {
        watchInterruptions([name = std::string(program), watch, log, watched, closed](int signal) {
            if (watched && !*closed) {
                writeLine(closingLine(name, *watch, *log, signal));
            }
        });
        async::startGeneralExecutor();
        startProviderThread();
    } catch (const std::system_error& error) {
        throw StartFailure("cannot start a thread: " + error.code().message());
    }
    os::setSink(log);
    NSWorkspace::setSharedWorkspace(
        NSWorkspace::withOpener(opener, unlessInterrupted, [](const std::string& reason) {
            frontEndLogger().error("Wake-up not started: %{public}s", reason);
        }));
    NSFileManager::setGroupContainer(std::string(kApplicationGroup), std::move(container));
    NSFileManager::setDefaultManager(watch);

    bool completed = false;
    auto context = std::make_shared<NSExtensionContext>(std::move(items));
    context->setOnComplete([&completed] { completed = true; });
    auto controller = std::make_shared<ShareViewController>(std::nullopt, nullptr);
    controller->setExtensionContext(context);
    controller->view();
    async::runMain();
    // Held off like the opener, so that the run ends with one closing line: this one, or an
    // interruption's. An interruption during the share ends the process itself, with its own
    // status, once it has removed what the share left.
    const bool ended = unlessInterrupted([&] {
        if (watched && completed) {
            writeLine(closingLine(program, *watch, *log, std::nullopt));
            *closed = true;
        }
        return true;
    });
    if (!ended) {
        awaitInterruption();
    }
    return {completed, watch->postedFolder().has_value()};
}

int runJotflareShare(std::span<const std::string> arguments, std::istream& input,
                     std::ostream& output, std::ostream& errors) {
    Share share;
    try {
        share = prepare(arguments, input);
    } catch (const UsageError& error) {
        errors << kProgram << ": " << error.what() << '\n';
        return kExitUsage;
    } catch (const std::exception& error) {
        errors << kProgram << ": internal fault while reading the input: " << error.what() << '\n';
        return kExitInternalFault;
    } catch (...) {
        errors << kProgram << ": internal fault while reading the input\n";
        return kExitInternalFault;
    }

    switch (share.line.action) {
        case CommandLine::Action::help:
            output << usageText();
            return answered(output, errors);
        case CommandLine::Action::version:
            output << kProgram << ' ' << JOTFLARE_VERSION << '\n';
            return answered(output, errors);
        case CommandLine::Action::share:
            break;
    }

    try {
        if (runShare(kProgram, share.line.log, share.line.opener, std::move(share.items))
                .completed) {
            return kExitCompleted;
        }
        errors << kProgram << ": internal fault: the share ended without completing its request\n";
    } catch (const StartFailure& error) {
        errors << kProgram << ": " << error.what() << '\n';
    } catch (const std::exception& error) {
        errors << kProgram << ": internal fault: " << error.what() << '\n';
    } catch (...) {
        errors << kProgram << ": internal fault: the share task failed\n";
    }
    return kExitInternalFault;
}

}  // namespace cli
