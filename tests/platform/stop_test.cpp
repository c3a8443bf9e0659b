#include "platform/stop.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Which actions ran, and on which thread: the one that asked, or at once for one registered late;
// never one that ended before the ask, never one twice.
TEST(Stop, ActionsRunOnceOnTheAskingThreadOrAtOnceWhenRegisteredLate) {
    stopSource source;
    const stopToken token = source.token();
    std::vector<std::thread::id> before;
    std::vector<std::thread::id> gone;
    stopCallback registered(token, [&] { before.push_back(std::this_thread::get_id()); });
    {
        const stopCallback ended(token, [&] { gone.push_back(std::this_thread::get_id()); });
    }
    EXPECT_FALSE(token.stopRequested());
    EXPECT_FALSE(stopToken().stopRequested());

    std::thread::id asker;
    bool first = false;
    bool second = true;
    std::thread([&] {
        asker = std::this_thread::get_id();
        first = source.requestStop();
        second = source.requestStop();
    }).join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(token.stopRequested());
    EXPECT_EQ(before, std::vector<std::thread::id>{asker});
    EXPECT_TRUE(gone.empty());

    std::vector<std::thread::id> late;
    const stopCallback after(token, [&] { late.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(late, std::vector<std::thread::id>{std::this_thread::get_id()});

    bool never = false;
    const stopCallback unasked(stopToken(), [&] { never = true; });
    EXPECT_FALSE(never);
}

// A callback ending just as another thread asks, over and over: every end returns, and each
// action runs at most once. (The standard library's own callbacks were seen to wait for good in
// this race.)
TEST(Stop, ACallbackEndingAsTheStopIsAskedNeverWaitsForGood) {
    for (int round = 0; round < 2000; ++round) {
        stopSource source;
        std::atomic<int> runs = 0;
        std::thread asker([&] { source.requestStop(); });
        {
            const stopCallback racing(source.token(), [&] { ++runs; });
        }
        asker.join();
        ASSERT_LE(runs, 1) << "round " << round;
    }
}

} // namespace
