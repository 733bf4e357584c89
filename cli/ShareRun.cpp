#include "cli/ShareRun.h"

#include "cli/ClosingLine.h"
#include "cli/GroupContainer.h"
#include "cli/Interruption.h"
#include "cli/LogSinks.h"
#include "cli/Notification.h"
#include "cli/Progress.h"
#include "cli/ProviderThread.h"
#include "cli/ShareFolderWatch.h"
#include "cli/ShareLog.h"

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSFileManager.h>
#include <async/Executors.h>
#include <os/Log.h>
#include <share/ShareViewController.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace cli {
namespace {

// The notification of a run's outcome, from its closing line.
Notice noticeOf(const ShareFolderWatch& watch, std::string_view line) {
    if (const auto posted = watch.postedFolder()) {
        return sentNotice(*posted);
    }
    constexpr std::string_view kNotPosted = "nothing was posted: ";
    std::string_view reason = line.substr(std::min(line.find(kNotPosted), line.size()));
    reason.remove_prefix(std::min(reason.size(), kNotPosted.size()));
    while (reason.ends_with('\n')) {
        reason.remove_suffix(1);
    }
    return notSentNotice(reason);
}

// Defined by a leak checker's runtime (AddressSanitizer's or LeakSanitizer's), when one is in the
// process; null otherwise.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

// Holds the request, with every item and provider and what they still hold, until the process
// ends, rather than releasing it one allocation at a time: for a share of 100,000 providers that
// release alone took 80 to 110 ms of processor time. It is memory alone (no descriptor, no file, no
// buffered output: the providers' temporary copies are gone with their loads), so the exit loses
// nothing. Where a leak checker runs, the request is released as usual, so that the checker
// still sees every allocation that nothing holds, in the request too; a checker that only looks
// for what the process can no longer reach (valgrind) finds the request held here.
[[gnu::used]] const std::shared_ptr<NSExtensionContext>* keptRequest = nullptr;

void keepUntilExit(std::shared_ptr<NSExtensionContext> context) {
    if (__lsan_do_recoverable_leak_check != nullptr) {
        return;
    }
    context->setOnComplete(nullptr);
    keptRequest = new std::shared_ptr<NSExtensionContext>(std::move(context));
}

}  // namespace

ShareRun runShare(std::string_view program, LogChoice logChoice, const std::string& opener,
                  NSExtensionContext::Items items, bool notify) {
    // When standard error is a terminal, a person is watching: show the log there too and end
    // with a line of the run's own. A log that is off stays quiet.
    const LogChoice choice = resolved(logChoice);
    const bool watched = choice != LogChoice::off && ::isatty(STDERR_FILENO) == 1;
    const auto log = std::make_shared<ShareLog>(
        logSinkFor(choice),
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
    const auto progress =
        watched ? std::make_shared<CopyProgress>(watch, copyPlanFor(items), STDERR_FILENO)
                : nullptr;
    // Where no terminal shows the closing line, the program that started the run reads it.
    const auto tell = [name = std::string(program), watch, log, watched, notify,
                       progress](std::optional<int> interruption) {
        if (progress) {
            progress->finish();
        }
        const std::string line = closingLine(name, *watch, *log, interruption);
        // The notification first, so that the closing line stays the last, also after a line
        // that says why no notification was shown.
        if (notify) {
            cli::notify(noticeOf(*watch, line));
        }
        if (watched || notify) {
            writeLine(line);
        }
    };

    // First, while this is the only thread: every thread started from here on keeps the
    // interruptions blocked, for the watching one to take.
    const auto closed = std::make_shared<std::atomic<bool>>(false);
    try {
        watchInterruptions([tell, closed](int signal) {
            if (!*closed) {
                tell(signal);
            }
        });
        async::startGeneralExecutor();
        startProviderThread();
        if (progress) {
            progress->start();
        }
    } catch (const std::system_error& error) {
        throw StartFailure("cannot start a thread: " + error.code().message());
    }
    os::setSink(log);
    NSWorkspace::setSharedWorkspace(
        NSWorkspace::withOpener(opener, unlessInterrupted, [](const std::string& reason) {
            frontEndLogger().error("Wake-up not started: %{public}s", reason);
        }));
    NSFileManager::setGroupContainer(std::string(kApplicationGroup), std::move(container));
    NSFileManager::setDefaultManager(progress ? std::shared_ptr<NSFileManager>(progress) : watch);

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
        if (completed) {
            tell(std::nullopt);
            *closed = true;
        }
        return true;
    });
    if (!ended) {
        awaitInterruption();
    }
    controller.reset();
    keepUntilExit(std::move(context));
    return {completed, watch->postedFolder().has_value()};
}

}  // namespace cli
