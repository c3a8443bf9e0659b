#include "ops/detail/jobs.h"
#include "ops/jobs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;

TEST(JobID, IsSixteenLowercaseHexDigitsAndFresh) {
    const std::regex form("[0-9a-f]{16}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = newJobID();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(JobID, WritesEachByteHighHalfFirstInOrder) {
    EXPECT_EQ(hexID({0xFF, 0x00, 0xAB, 0x01, 0x10, 0x9c, 0x7e, 0xe7}), "ff00ab01109c7ee7");
}

// The least a table's record needs.
struct record {
    std::mutex mu;
    bool done = false;
    std::string text;

    json status() const { return {{"done", done}, {"text", text}}; }
};

// A record is dropped only by a forgetting poll that answers it finished; the answer that
// drops it still carries its status.
TEST(JobTable, OnlyAForgettingPollOfAFinishedRecordDropsIt) {
    struct {
        const char *name;
        bool done;
        onDone rule;
        bool stays;
    } cases[] = {
        {"running, kept", false, onDone::keep, true},
        {"running, forgetting", false, onDone::forget, true},
        {"finished, kept", true, onDone::keep, true},
        {"finished, forgetting", true, onDone::forget, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        jobTable<record> table;
        auto added = std::make_shared<record>();
        added->done = c.done;
        added->text = "progress";
        table.add("00000000000000a1", added);
        const json expected = {{"done", c.done}, {"text", "progress"}};
        EXPECT_EQ(table.poll("00000000000000a1", c.rule), expected);
        EXPECT_EQ(table.poll("00000000000000a1", onDone::keep),
                  c.stays ? std::optional(expected) : std::nullopt);
        EXPECT_EQ(table.find("00000000000000a1"), c.stays ? added : nullptr);
    }
}

TEST(JobTable, UnknownIdsAreNotFoundAndDropNothing) {
    jobTable<record> table;
    auto added = std::make_shared<record>();
    added->done = true;
    table.add("00000000000000b2", added);
    for (const std::string id : {"00000000000000B2", "", "00000000000000b"}) {
        EXPECT_EQ(table.poll(id, onDone::forget), std::nullopt) << id;
    }
    EXPECT_EQ(table.find("00000000000000b2"), added);
}

// Waits on the token itself, with a bound: whether a stop was asked for in time.
bool stopAsked(const stopToken &stop) {
    std::mutex mu;
    std::condition_variable asked;
    const stopCallback wake(stop, [&] {
        const std::lock_guard lock(mu);
        asked.notify_all();
    });
    std::unique_lock lock(mu);
    return asked.wait_for(lock, std::chrono::seconds(30), [&] { return stop.stopRequested(); });
}

// A copy still running when the owner ends is asked to stop and waited for before the owner
// goes; one handed in while it ends is asked to stop at once.
TEST(Background, EndingStopsAndWaitsForEveryCopyThoseStartedLateToo) {
    std::atomic<bool> copyStopped = false;
    std::atomic<bool> lateStopped = false;
    {
        background owner;
        owner.startCopy([&](stopToken stop) {
            copyStopped = stopAsked(stop);
            owner.startCopy([&](stopToken late) { lateStopped = stopAsked(late); });
        });
    }
    EXPECT_TRUE(copyStopped);
    EXPECT_TRUE(lateStopped);
}

// A tool outlives the program: the owner's end neither waits for a tool's wait nor ends it.
TEST(Background, EndingLeavesAToolsWaitRunning) {
    struct gate {
        std::mutex mu;
        std::condition_variable changed;
        bool open = false;
        bool finished = false;
    };
    const auto tool = std::make_shared<gate>();
    {
        background owner;
        owner.startTool([tool] {
            std::unique_lock lock(tool->mu);
            tool->changed.wait(lock, [&] { return tool->open; });
            tool->finished = true;
            tool->changed.notify_all();
        });
    }
    std::unique_lock lock(tool->mu);
    EXPECT_FALSE(tool->finished);
    tool->open = true;
    tool->changed.notify_all();
    EXPECT_TRUE(
        tool->changed.wait_for(lock, std::chrono::seconds(30), [&] { return tool->finished; }));
}

// A thread stuck where no stop reaches it (a read from a stalled source) does not hold up the
// owner's end for longer than its bound; it is left to run out on its own.
TEST(Background, EndingWaitsOnlySoLongForAThreadStuckInAStallableStretch) {
    struct gate {
        std::mutex mu;
        std::condition_variable opened;
        bool open = false;
    };
    const auto stuck = std::make_shared<gate>();
    const auto started = std::chrono::steady_clock::now();
    {
        background owner;
        owner.startCopy([stuck](stopToken) {
            const stallable read;
            std::unique_lock lock(stuck->mu);
            stuck->opened.wait_for(lock, std::chrono::seconds(30), [&] { return stuck->open; });
        });
    }
    const auto ended = std::chrono::steady_clock::now() - started;
    EXPECT_LT(ended, std::chrono::seconds(5));
    EXPECT_GE(ended, background::endBound);
    // Lets the thread that was left out; what it waits on it shares, so it is still there.
    std::unique_lock lock(stuck->mu);
    stuck->open = true;
    stuck->opened.notify_all();
}

// Past the bound, a step that is not stallable (placing a file, switching the library) still
// runs to its end before the owner goes.
TEST(Background, EndingWaitsForAStepThatIsNotStallablePastTheBound) {
    std::atomic<bool> finished = false;
    {
        background owner;
        owner.startCopy([&finished](stopToken stop) {
            if (stopAsked(stop)) {
                std::this_thread::sleep_for(2 * background::endBound);
                finished = true;
            }
        });
    }
    EXPECT_TRUE(finished);
}

} // namespace
