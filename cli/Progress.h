#pragma once
// The progress line of a share's copies, for a person at a terminal: once the copies have taken
// longer than a second, one line on standard error that keeps being rewritten in place,
// "copying 1.2 of 3.4 GB, file 2 of 5", and that is cleared once the copies are done, before
// any line comes after it. It is a file manager in front of the one that the extension uses, with
// every call forwarded: it sees each copy start and end, and reads how far the copy in hand has
// come from the size of its destination. It is shown on a terminal alone, so nothing of it
// reaches the log, a pipe or the journal.

#include <Foundation/NSExtensionContext.h>
#include "cli/ForwardingFileManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace cli {

// What the copies of a share are expected to be: how many files, and their bytes.
struct CopyPlan {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

// The files that the front end's providers in `items` stand for, each as the copier copies it:
// its own file when it has a file URL (a folder is not copied), else its file representation.
CopyPlan copyPlanFor(const NSExtensionContext::Items& items);

// "copying 1.2 of 3.4 GB, file 2 of 5": the bytes in the unit of the total (B, kB, MB or GB, in
// thousands), one decimal past bytes.
std::string progressLine(std::uintmax_t copied, std::uintmax_t total, std::size_t file,
                         std::size_t files);

class CopyProgress final : public ForwardingFileManager {
  public:
    // `manager`: where every call goes. `descriptor`: the terminal that the line is written to.
    // `delay`: how long the copies run before the line shows.
    CopyProgress(std::shared_ptr<NSFileManager> manager, CopyPlan plan, int descriptor,
                 std::chrono::milliseconds delay = std::chrono::seconds(1));
    // Clears the line and stops the thread that draws it.
    ~CopyProgress() override;

    // Starts the thread that draws the line. Throws std::system_error when it cannot start.
    void start();
    // Clears the line when it shows, and shows it no more: the copies are over, or the run ends.
    // Any thread.
    void finish();

    // The plain copyItemAtURL comes here too, with no options.
    bool copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL, unsigned long options,
                                  NSError* error) override;
    bool moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) override;
    bool removeItemAtURL(const URL& url, NSError* error) override;
    bool synchronizeItemAtURL(const URL& url, NSError* error) override;
    std::vector<bool> synchronizeItemsAtURLs(const std::vector<URL>& urls) override;
    bool writeData(const Data& data, const URL& url, unsigned long options,
                   NSError* error) override;
    bool writeContentsToURL(const URL& url, unsigned long options, const NSFileContent& content,
                            NSError* error) override;

  private:
    void draw();
    // Writes `text` over the line, cut to the terminal's width; the lock is held.
    void show(const std::string& text);

    CopyPlan plan_;
    int descriptor_;
    std::chrono::milliseconds delay_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::thread drawer_;
    bool stopping_ = false;
    bool finished_ = false;
    bool shown_ = false;
    std::string line_;
    std::optional<std::chrono::steady_clock::time_point> firstCopy_;
    std::size_t started_ = 0;      // copies started
    std::uintmax_t done_ = 0;      // bytes of the copies that have ended
    std::uintmax_t expected_ = 0;  // bytes of the copy in hand, by its source
    std::string destination_;      // the path of the copy in hand; empty between copies
};

}  // namespace cli
