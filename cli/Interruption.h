#pragma once
// What an interrupted share leaves behind: nothing. SIGINT, SIGTERM and SIGHUP are blocked in every
// thread and taken by one thread of the front end, which removes what this run made and has not
// handed over yet (its ".partial" share folder, its temporary copies) and ends the process with
// 128 + the signal number; once the share is handed over, a signal changes nothing. The share
// itself knows nothing of signals: the front end learns what it
// made through the file-manager seam and its own provider.
//
// Process-wide; every function is safe on any thread. Without `watchInterruptions` nothing is ever
// interrupted, and the rest only keeps its notes.

#include <filesystem>
#include <functional>

namespace cli {

// Blocks the three signals in the calling thread, so in every thread that it starts afterwards,
// and starts the thread that waits for them; a signal that the process was started ignoring stays
// ignored. Call it once, before any other thread exists. On a signal: no further guarded work
// starts, every noted leftover is removed, `last(signal)` runs (say, to tell a terminal) and the
// process exits with 128 + the signal number, running no exit handlers. Throws std::system_error,
// with nothing blocked, when the thread cannot start.
void watchInterruptions(std::function<void(int signal)> last);

// Runs `work` unless the run was interrupted, holding off an interruption until it has returned;
// false when interrupted (then `work` did not run), else what `work` answered. Keep `work` short:
// an interruption waits for it. `work` may note and forget leftovers.
bool unlessInterrupted(const std::function<bool()>& work);

// Settles the run: from now on an interruption neither removes anything nor ends the process,
// and the run ends as if it had not come. Called once this run's share is handed over (its folder
// has its final name), when stopping could only lie about it.
void settleInterruptions();

// Waits for an interruption that `unlessInterrupted` has reported to end the process: a thread
// that finds the run interrupted must not end it first, with a status of its own, while the
// leftovers are still being removed.
[[noreturn]] void awaitInterruption();

// Notes `path` as something that an interruption must remove: made by this run and not handed
// over. Forgetting it hands it over (or says that it is gone).
void noteLeftover(const std::filesystem::path& path);
void forgetLeftover(const std::filesystem::path& path);

}  // namespace cli
