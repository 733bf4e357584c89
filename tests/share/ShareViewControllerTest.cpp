/*
 * Drives a ShareViewController through a whole share, with a workspace and an extension context
 * that record their calls, and checks what they saw. Loading the view starts a task that makes
 * progress only when the test calls async::runMain. The task opens the application's URL and then
 * completes the request if a context is still set; a share that holds something is also posted to
 * the mailbox, which shows in the log. Both recorders write to one Events list, so the order
 * between them can be compared.
 */
#include "share/ShareViewController.h"

#include "tests/support/Fixture.h"

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSFileManager.h>
#include <async/Executors.h>
#include <os/Log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the share sheet and the desktop saw, in order, with whether each came on the main thread.
struct Events {
    std::mutex lock;
    std::vector<std::string> seen;
    // The suffix makes an event from the wrong thread differ from the expected plain string, so
    // comparing the lists also checks the thread.
    void add(std::string event) {
        std::lock_guard guard(lock);
        seen.push_back(event + (async::isMainThread() ? "" : " (off the main thread)"));
    }
};

struct RecordingWorkspace final : NSWorkspace {
    explicit RecordingWorkspace(std::shared_ptr<Events> e) : events(std::move(e)) {}
    bool openURL(const URL& url) override {
        events->add("open " + url.absoluteString());
        return false;  // a failed wake-up must not change what follows
    }
    std::shared_ptr<Events> events;
};

struct RecordingContext final : NSExtensionContext {
    RecordingContext(Items items, std::shared_ptr<Events> e)
        : NSExtensionContext(std::move(items)), events(std::move(e)) {}
    // Items or a handler passed here would show in the event, so an expected plain "complete" also
    // means that neither was given. The handler is not called.
    void completeRequestReturningItems(std::optional<Items> items,
                                       CompletionHandler handler) override {
        events->add(std::string("complete") + (items ? " with items" : "") +
                    (handler ? " with handler" : ""));
    }
    std::shared_ptr<Events> events;
};

class ShareViewControllerTest : public testing::Test {
  protected:
    // Both replacements are process-wide, so they are installed before a test makes its controller
    // and withdrawn in TearDown.
    void SetUp() override {
        NSWorkspace::setSharedWorkspace(std::make_shared<RecordingWorkspace>(events));
        os::setSink(log);
    }
    void TearDown() override {
        NSWorkspace::setSharedWorkspace(nullptr);
        os::setSink(nullptr);
    }

    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<os::MemorySink> log = std::make_shared<os::MemorySink>();
};

std::shared_ptr<NSExtensionItem> itemWithText(const std::string& text) {
    auto item = std::make_shared<NSExtensionItem>();
    item->setAttributedContentText(NSAttributedString{text});
    return item;
}

TEST_F(ShareViewControllerTest, WakesTheApplicationThenCompletesTheRequestOnTheMainThread) {
    struct Case {
        std::string name;
        bool hasContext;
        NSExtensionContext::Items inputItems;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> wakeThenComplete = {"open kemra://jot-flare", "complete"};
    // Text of white space alone counts as nothing. In the last case the plain NSObject voids the
    // whole list: "a" and "b" are not posted either, yet the application is still woken and the
    // request completed.
    const std::vector<Case> cases = {
        {"no context", false, {}, {"open kemra://jot-flare"}},
        {"no input items", true, {}, wakeThenComplete},
        {"extension items that hold nothing",
         true,
         {itemWithText(" \n "), std::make_shared<NSExtensionItem>()},
         wakeThenComplete},
        {"one object that is not an extension item",
         true,
         {itemWithText("a"), itemWithText("b"), std::make_shared<NSObject>()},
         wakeThenComplete},
    };
    for (const auto& c : cases) {
        events->seen.clear();
        auto controller = std::make_shared<ShareViewController>(std::nullopt, nullptr);
        if (c.hasContext) {
            controller->setExtensionContext(
                std::make_shared<RecordingContext>(c.inputItems, events));
        }
        std::weak_ptr<ShareViewController> alive = controller;
        // Asking for the view loads it. The view is kept so that its frame can be read after the
        // controller is gone.
        const auto view = controller->view();
        // Drops the only owning reference the test holds, so from here the controller lives
        // through its task alone.
        controller.reset();

        // viewDidLoad only starts the task: nothing has happened yet, and the task keeps the
        // controller alive.
        EXPECT_TRUE(events->seen.empty()) << c.name;
        EXPECT_FALSE(alive.expired()) << c.name;
        async::runMain();

        EXPECT_EQ(events->seen, c.expected) << c.name;
        EXPECT_TRUE(alive.expired())
            << c.name << ": the task must let the controller go when it ends";
        EXPECT_EQ(view->frame(), NSZeroRect) << c.name;
        // No group container is registered here, so an attempted post would have logged "no group
        // container"; an empty log means that none was attempted.
        EXPECT_TRUE(log->messages().empty()) << c.name << ": an empty share posts nothing";
    }
}

TEST_F(ShareViewControllerTest,
       PostsAShareThatHoldsSomethingAndWakesTheApplicationWhateverTheOutcome) {
    const std::string group(ShareViewController::kApplicationGroup);
    fixture::TemporaryFolder container;
    for (const bool hasContainer : {true, false}) {
        SCOPED_TRACE(hasContainer ? "a group container" : "no group container");
        NSFileManager::setGroupContainer(group, hasContainer ? std::optional(URL::fileURLWithPath(
                                                                   container.path().string(), true))
                                                             : std::nullopt);
        events->seen.clear();
        auto controller = std::make_shared<ShareViewController>(std::nullopt, nullptr);
        controller->setExtensionContext(std::make_shared<RecordingContext>(
            NSExtensionContext::Items{itemWithText("Hello")}, events));
        controller->view();
        controller.reset();
        async::runMain();

        EXPECT_EQ(events->seen, (std::vector<std::string>{"open kemra://jot-flare", "complete"}));
        ASSERT_FALSE(log->messages().empty());
        EXPECT_EQ(log->messages().back(),
                  hasContainer ? "Shared items posted: 0 link(s), 0 of 0 file(s), text true"
                               : "Shared items not posted: no group container");
    }
    // The count covers both rounds: the first left one share folder and the second added none.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(container.path() / "JotFlareShares"),
                      std::filesystem::directory_iterator()),
        1);
    // This fixture's TearDown does not touch the registration, so it has to be withdrawn here.
    NSFileManager::setGroupContainer(group, std::nullopt);
}

TEST_F(ShareViewControllerTest, ContextMissingAtTheEndSkipsOnlyTheCompletion) {
    auto controller = std::make_shared<ShareViewController>(std::nullopt, nullptr);
    controller->setExtensionContext(
        std::make_shared<RecordingContext>(NSExtensionContext::Items{}, events));
    controller->view();
    // The context goes away after the task is started but before it runs. The wake-up still
    // happens, so the task looks the context up when it completes the request and must accept
    // finding none.
    controller->setExtensionContext(nullptr);
    async::runMain();
    EXPECT_EQ(events->seen, std::vector<std::string>{"open kemra://jot-flare"});
}

TEST(ShareViewControllerLogger, IsOneChannelCreatedOnceEvenWhenFirstUsedFromManyThreads) {
    // All 16 slots exist before the first thread starts, so the references to them stay valid, and
    // each thread writes its own slot without a lock. The joins must come before the slots are
    // read.
    std::vector<const os::Logger*> seen(16);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = &ShareViewController::logger(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto* logger : seen) {
        EXPECT_EQ(logger, seen.front());
    }
    EXPECT_EQ(seen.front()->subsystem(), "com.ketterly.vantorix.JotFlareShare");
    EXPECT_EQ(seen.front()->category(), "share");
}

}  // namespace
