#include "cli/LogSinks.h"

namespace cli {

// A journal whose client library cannot be loaded is standard error, as one without its socket is
// by default; the client is loaded only here, when the journal is the destination.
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

std::shared_ptr<os::LogSink> logSinkFor(LogChoice choice) {
    switch (resolved(choice)) {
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

}  // namespace cli
