/*
 * Checks the program's top-level window against real Win32 windows, and its placement arithmetic
 * against plain numbers. Most tests create a window, drive it with Win32 calls or messages, then
 * read back its state or what its callbacks recorded. Tests that need the message loop call run()
 * on the thread that created the window, and it returns once the window is destroyed, so each of
 * them arranges for that to happen. The Dispatch tests queue closures, from the same or other
 * threads, and record the order in which run() executes them.
 */
#include "host/webview2_window.h"

#include "host/detail/webview2_window.h"
#include "support/webview2_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace webview2 {
namespace {

// The title holds a letter outside ASCII, so comparing it with a wide literal also checks its
// conversion to UTF-16.
host::hostOptions options(int width, int height, bool center = true) {
    host::hostOptions o;
    o.title = "Reelkeep Désktop";
    o.width = width;
    o.height = height;
    o.icon = 1;
    o.center = center;
    return o;
}

// A client rectangle starts at 0,0, so its right and bottom are also its width and height.
RECT clientOf(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// The primary monitor's area without the taskbar, in screen coordinates. GetMonitorInfoW fails
// unless cbSize is set first.
RECT workArea() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

TEST(Window, IsAResizableOverlappedWindowWithTheTitle) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    const LONG style = GetWindowLongW(window->handle(), GWL_STYLE);
    // The style is a mask of several bits, so it is compared with the whole mask: a non-zero
    // result alone would pass with just a caption and no sizing border.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_FALSE(GetParent(window->handle()));
    wchar_t title[64] = {};
    GetWindowTextW(window->handle(), title, 64);
    EXPECT_STREQ(title, L"Reelkeep Désktop");
    EXPECT_FALSE(IsWindowVisible(window->handle())) << "shown only once the web view is in";
    window->show();
    EXPECT_TRUE(IsWindowVisible(window->handle()));
}

TEST(Window, TheClientAreaHasTheAskedSize) {
    // The first element names std::pair so that the braced ones after it take the same type.
    for (const auto &[width, height] : {std::pair{400, 300}, {640, 480}, {333, 211}}) {
        auto window = hostWindow::create(options(width, height));
        ASSERT_TRUE(window);
        const RECT client = clientOf(window->handle());
        EXPECT_EQ(client.right - client.left, width);
        EXPECT_EQ(client.bottom - client.top, height);
    }
}

TEST(Window, IsCentredOnThePrimaryScreen) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    RECT outer{};
    GetWindowRect(window->handle(), &outer);
    const RECT area = workArea();
    // Centred to the pixel: the gaps either side differ by at most the odd pixel.
    EXPECT_LE(std::abs((outer.left - area.left) - (area.right - outer.right)), 1);
    EXPECT_LE(std::abs((outer.top - area.top) - (area.bottom - outer.bottom)), 1);
}

TEST(Window, FitsTheMonitorItOpensOn) {
    struct Case {
        RECT area;
        SIZE outer;
        bool centre;
        POINT from;
        RECT expected;
    };
    // Each size is first cut to the area, then placed. In the first case the gaps are (1366 - 800)
    // / 2 = 283 and (728 - 600) / 2 = 64. On the left-hand monitor, left is -1920 + (1920 - 1456)
    // / 2 = -1688, and the odd pixel of 1040 - 939 = 101 goes below, giving top 50. In the last
    // case 1000 + 800 passes 1366, so left becomes 1366 - 800 = 566.
    const Case cases[] = {
        {{0, 0, 1366, 728}, {800, 600}, true, {}, {283, 64, 1083, 664}},
        {{100, 50, 300, 250}, {100, 100}, true, {}, {150, 100, 250, 200}},
        // 1440 by 900 at 125% on a 1366 by 768 laptop: all of the window shows.
        {{0, 0, 1366, 728}, {1816, 1164}, true, {}, {0, 0, 1366, 728}},
        {{0, 0, 1366, 728}, {1816, 600}, true, {}, {0, 64, 1366, 664}},
        // A second monitor left of the primary one.
        {{-1920, 0, 0, 1040}, {1456, 939}, true, {}, {-1688, 50, -232, 989}},
        // Not centred: kept where it opened, pulled back onto the monitor if it hangs over.
        {{0, 0, 1366, 728}, {800, 600}, false, {10, 20}, {10, 20, 810, 620}},
        {{0, 0, 1366, 728}, {800, 600}, false, {1000, 500}, {566, 128, 1366, 728}},
    };
    for (const Case &c : cases) {
        const RECT r = fitIn(c.area, c.outer, c.centre, c.from);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(Window, NeverOpensLargerThanTheWorkArea) {
    const RECT area = workArea();
    auto window = hostWindow::create(options(4000, 3000));
    ASSERT_TRUE(window);
    RECT outer{};
    GetWindowRect(window->handle(), &outer);
    EXPECT_GE(outer.left, area.left);
    EXPECT_GE(outer.top, area.top);
    EXPECT_LE(outer.right, area.right);
    EXPECT_LE(outer.bottom, area.bottom);
}

TEST(Window, TakesTheRectangleSuggestedWhenTheDpiChanges) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    RECT suggested{40, 30, 40 + 640, 30 + 480};
    // Sent rather than posted: the message carries a pointer to a local rectangle, which the
    // window must read before this call returns. 144 is 150% of the default 96 DPI.
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT outer{};
    GetWindowRect(window->handle(), &outer);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 30);
    EXPECT_EQ(outer.right - outer.left, 640);
    EXPECT_EQ(outer.bottom - outer.top, 480);
}

TEST(Window, MovingIsReported) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    int moves = 0;
    window->onMove = [&] { ++moves; };
    // The move is reported during this call, so no message loop is needed. SWP_NOSIZE makes the
    // two zeros after the position count for nothing.
    SetWindowPos(window->handle(), nullptr, 17, 23, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_GE(moves, 1);
}

TEST(Window, ResizingReportsTheNewClientArea) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    std::vector<std::pair<RECT, bool>> reports;
    window->onResize = [&](const RECT &client, bool minimized) {
        reports.push_back({client, minimized});
    };
    window->show();
    // Showing the window can report a size too; dropping those reports leaves only what the resize
    // below causes.
    reports.clear();
    SetWindowPos(window->handle(), nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_FALSE(reports.empty());
    const RECT client = clientOf(window->handle());
    EXPECT_EQ(reports.back().first.right, client.right);
    EXPECT_EQ(reports.back().first.bottom, client.bottom);
    EXPECT_FALSE(reports.back().second);
    // 700 is the outer width, so the client area is somewhat narrower, but still wider than the
    // 400 it started with.
    EXPECT_GT(client.right, 400);

    ShowWindow(window->handle(), SW_MINIMIZE);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().second);
}

TEST(Window, ClosingEndsTheLoopAndTellsTheHost) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    int destroyed = 0;
    window->onDestroy = [&] { ++destroyed; };
    window->show();
    // Posted, so it waits in the queue until run() fetches it.
    PostMessageW(window->handle(), WM_CLOSE, 0, 0);
    window->run();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(IsWindow(window->handle()));
    // The window is already gone here, so destroying the object must not call onDestroy a second
    // time.
    window.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(Window, AClosingMessageSentFromAnotherThreadEndsTheLoop) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    window->show();
    const HWND hwnd = window->handle();
    const DWORD loopThread = GetCurrentThreadId();
    const HANDLE loopEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool stuck = false;
    std::thread closer([&] {
        // A message sent from another thread goes straight to the window procedure while the loop
        // waits inside GetMessage, which doesn't return for it. The loop therefore can't notice
        // the close by looking at the messages it fetches.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        // A loop that missed the close would wait for a message forever: wake it to fail.
        if (WaitForSingleObject(loopEnded, 10'000) == WAIT_TIMEOUT) {
            stuck = true;
            PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
        }
    });
    window->run();
    // Must come before the join: the closer thread waits on this event, and would otherwise sit
    // out its ten seconds and report the loop as stuck. Reading stuck after the join needs no
    // lock.
    SetEvent(loopEnded);
    closer.join();
    CloseHandle(loopEnded);
    EXPECT_FALSE(stuck) << "run() went on waiting after the window was destroyed";
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Window, ClosingOutsideTheLoopLeavesNoQuitForTheNextLoop) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    window.reset();
    MSG message;
    // A quit request belongs to the thread, not to a window, so one left behind would end the next
    // window's loop as soon as it started.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(Window, IsShownAfterTheDelayOrAtOnceWhenAsked) {
    auto later = hostWindow::create(options(400, 300));
    ASSERT_TRUE(later);
    later->showWithin(std::chrono::milliseconds(50));
    EXPECT_FALSE(IsWindowVisible(later->handle()));
    // Only the window's own timer can show it while this loop runs; a thread timer bounds the wait.
    const UINT_PTR guard = SetTimer(nullptr, 0, 10'000, nullptr);
    MSG message;
    while (!IsWindowVisible(later->handle()) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A thread timer's message has no window, and its wParam is the identifier SetTimer
        // returned, which is how the guard is recognised.
        ASSERT_FALSE(message.message == WM_TIMER && message.wParam == guard) << "never shown";
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, guard);
    EXPECT_TRUE(IsWindowVisible(later->handle()));

    auto now = hostWindow::create(options(400, 300));
    ASSERT_TRUE(now);
    now->showWithin(std::chrono::milliseconds(60'000));
    // No loop runs after the first call, so its one-minute timer can't be what shows the window;
    // the zero delay has to do it directly.
    now->showWithin(std::chrono::milliseconds::zero());
    EXPECT_TRUE(IsWindowVisible(now->handle()));
}

TEST(Window, DestroyingTheObjectClosesAnOpenWindow) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    // Copied now, because the object that hands it out is gone when the handle is checked.
    const HWND hwnd = window->handle();
    int destroyed = 0;
    window->onDestroy = [&] { ++destroyed; };
    window.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Dispatch, ClosuresFromManyThreadsRunOnTheWindowThreadInTheirOrder) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    constexpr int threads = 4;
    constexpr int each = 250;
    const DWORD uiThread = GetCurrentThreadId();
    // These records have no lock: only the closures write them, and those are expected to run on
    // the window's thread alone.
    std::vector<std::vector<int>> seen(threads);
    int offThread = 0;
    int done = 0;

    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                // t and i are copied because the closure may run after the sender's loop has moved
                // on.
                window->dispatch([&, t, i] {
                    offThread += GetCurrentThreadId() != uiThread;
                    seen[t].push_back(i);
                    // The last of the 4 * 250 = 1000 closures destroys the window, which lets
                    // run() return. By then each closure has been queued, so the joins below don't
                    // wait on the loop.
                    if (++done == threads * each) {
                        DestroyWindow(window->handle());
                    }
                });
            }
        });
    }
    window->run();
    for (auto &sender : senders) {
        sender.join();
    }
    EXPECT_EQ(offThread, 0);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(each)) << "thread " << t;
        // Order is promised within one sending thread only; how the threads interleave is left
        // open.
        EXPECT_TRUE(std::ranges::is_sorted(seen[t])) << "thread " << t;
    }
}

TEST(Dispatch, AClosureQueuedByAClosureRunsAfterThoseAlreadyWaiting) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    std::vector<std::string> order;
    window->dispatch([&] {
        order.push_back("first");
        // Queued while "second" is already waiting, so running it at once, or ahead of the queue,
        // would change the recorded order.
        window->dispatch([&] {
            order.push_back("queued by first");
            DestroyWindow(window->handle());
        });
    });
    window->dispatch([&] { order.push_back("second"); });
    window->run();
    EXPECT_THAT(order, ::testing::ElementsAre("first", "second", "queued by first"));
}

// A closure that runs a message loop of its own (a modal dialog in a page call) must not have
// queued closures, such as a library switch, run inside it.
TEST(Dispatch, NoQueuedClosureRunsInsideOneThatPumpsMessages) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    std::vector<std::string> order;
    window->dispatch([&] {
        order.push_back("dialog opens");
        window->dispatch([&] { order.push_back("switch"); });
        window->dispatch([&] {
            order.push_back("next call");
            DestroyWindow(window->handle());
        });
        // The dialog's loop: it pumps until a message of its own arrives.
        const UINT dialogDone = WM_APP + 77;
        // Posted after both dispatches, so any messages those posted to this window come out of
        // the inner loop first. That gives the queued closures their chance to run too early,
        // which would put "switch" before "dialog closes".
        PostMessageW(window->handle(), dialogDone, 0, 0);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != dialogDone) {
            DispatchMessageW(&message);
        }
        order.push_back("dialog closes");
    });
    window->run();
    EXPECT_THAT(order,
                ::testing::ElementsAre("dialog opens", "dialog closes", "switch", "next call"));
}

TEST(Dispatch, AClosureThatThrowsDoesNotStopTheQueue) {
    auto window = hostWindow::create(options(400, 300));
    ASSERT_TRUE(window);
    std::vector<std::string> order;
    window->dispatch([&] {
        order.push_back("throws");
        throw std::runtime_error("boom");
    });
    // This closure is also what ends the loop: if the exception stopped the queue, the window
    // would never be destroyed.
    window->dispatch([&] {
        order.push_back("next");
        DestroyWindow(window->handle());
    });
    window->run();
    EXPECT_THAT(order, ::testing::ElementsAre("throws", "next"));
}

} // namespace
} // namespace webview2
