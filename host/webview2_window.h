// The WebView2 host's top-level window: a resizable overlapped window sized and centred as asked,
// its message loop, and the dispatch queue that runs closures on the window's thread.
#pragma once

#include "host/host.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace webview2 {

class hostWindow {
public:
    // A hidden window with the options' title, icon and placement, and the options' client size
    // taken as pixels at 96 DPI and scaled to the DPI of its monitor, but never larger than that
    // monitor's work area; nothing when Windows cannot make one.
    static std::unique_ptr<hostWindow> create(const host::hostOptions &options);

    hostWindow(const hostWindow &) = delete;
    hostWindow &operator=(const hostWindow &) = delete;
    ~hostWindow(); // destroys the window if it is still open

    HWND handle() const { return hwnd_; }
    // Shows the window once; later calls do nothing.
    void show();
    // Shows the window after at most delay, or at once for no delay.
    void showWithin(std::chrono::milliseconds delay);

    // Runs the message loop until the window has been destroyed, however that came about: a
    // message sent from another thread or program destroys it from inside the loop's wait.
    void run();

    // Callable from any thread: fn runs on the window's thread within its loop, in the order
    // queued, and never inside another queued closure, even one that pumps messages (a modal
    // dialog): it waits until that one has returned. Closures still queued when the window goes
    // are dropped.
    void dispatch(std::function<void()> fn);

    // The client area after every size change, and whether the window is minimised.
    std::function<void(const RECT &client, bool minimized)> onResize;
    // The window was activated or got the keyboard focus: whether the web view took the focus.
    // While there is none (it is being made again), the window keeps the focus itself.
    std::function<bool()> onFocus;
    // The window moved on the screen.
    std::function<void()> onMove;
    // The window is being destroyed (the user closed it, or the host is going).
    std::function<void()> onDestroy;

private:
    hostWindow() = default;
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void runNext();
    void place(const host::hostOptions &options);

    HWND hwnd_ = nullptr;
    bool open_ = false;
    bool shown_ = false;
    bool looping_ = false; // run() is on the stack
    bool running_ = false; // a queued closure is running
    std::mutex queueLock_;
    std::deque<std::function<void()>> queue_;
};

} // namespace webview2
