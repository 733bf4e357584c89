#include "cli/JotflareShare.h"

#include "cli/CommandLine.h"
#include "cli/ManifestFile.h"
#include "cli/Notification.h"
#include "cli/ShareRun.h"
#include "cli/Usage.h"
#include "cli/UsageError.h"
#include "cli/Version.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <new>
#include <ostream>

namespace cli {
namespace {

constexpr std::string_view kProgram = "jotflare-share";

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

int runJotflareShare(std::span<const std::string> arguments, std::istream& input,
                     std::ostream& output, std::ostream& errors) {
    Share share;
    try {
        share = prepare(arguments, input);
    } catch (const UsageError& error) {
        errors << kProgram << ": " << error.what() << '\n';
        if (error.notify) {
            // The reason names the argument at fault, which may be a shared file's name.
            notify(
                notSentNotice("what was handed over was refused: a file that is gone, or an "
                              "address that is not a web link"));
        }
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
        if (runShare(kProgram, share.line.log, share.line.opener, std::move(share.items),
                     share.line.notify)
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
