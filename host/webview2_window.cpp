/*
 * Makes the host's window, connects its messages to a hostWindow object and runs closures on its
 * thread. create registers the class, makes the window hidden and has place give it its real size;
 * run then pumps messages until the window is destroyed. procedure finds the object through the
 * window's user data and passes each message to handle, which calls the owner's callbacks.
 * dispatch puts closures in a locked queue and posts a message for each, which runNext answers.
 * The lock covers the queue alone; the other state belongs to the window's thread.
 */
#include "host/webview2_window.h"

#include "host/detail/webview2_window.h"
#include "host/glue.h"
#include "platform/text.h"

#include <algorithm>

namespace webview2 {
namespace {

constexpr wchar_t className[] = L"ReelkeepWindow";
constexpr DWORD style = WS_OVERLAPPEDWINDOW;
constexpr DWORD exStyle = 0;
// Posted once per queued closure.
constexpr UINT runQueued = WM_APP + 1;
constexpr UINT_PTR showTimer = 1;

bool registerClass(WNDPROC procedure) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    // A later window in the same process finds the class already registered, which is as good as
    // registering it.
    return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

constexpr UINT defaultDpi = 96;

// The outer size whose client area is width by height pixels at 96 DPI, at dpi.
SIZE outerSize(int width, int height, UINT dpi) {
    // At 144 DPI, 800 by 600 becomes a client area of 1200 by 900, to which the frame and title
    // bar are then added.
    RECT r{0, 0, MulDiv(width, static_cast<int>(dpi), defaultDpi),
           MulDiv(height, static_cast<int>(dpi), defaultDpi)};
    AdjustWindowRectExForDpi(&r, style, FALSE, exStyle, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

RECT workAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    return info.rcWork;
}

RECT primaryWorkArea() {
    return workAreaOf(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

void setIcon(HWND hwnd, int icon) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto load = [&](int metricX, int metricY) {
        // Shared icons belong to the system, so nothing here destroys them.
        return reinterpret_cast<LPARAM>(LoadImageW(instance, MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                                   GetSystemMetrics(metricX),
                                                   GetSystemMetrics(metricY), LR_SHARED));
    };
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, load(SM_CXICON, SM_CYICON));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, load(SM_CXSMICON, SM_CYSMICON));
}

} // namespace

// For an area of 1920 by 1040 at the origin and a window of 1200 by 900, centring puts the corner
// at 360, 70; without it, a start at 1000, 300 is pulled back to 720, 140. Cutting the size to the
// area first keeps the upper bounds of clamp from falling below the lower ones.
RECT fitIn(const RECT &area, SIZE outer, bool centre, POINT from) {
    const LONG width = std::min(outer.cx, area.right - area.left);
    const LONG height = std::min(outer.cy, area.bottom - area.top);
    POINT at = from;
    if (centre) {
        at = {area.left + (area.right - area.left - width) / 2,
              area.top + (area.bottom - area.top - height) / 2};
    } else {
        at.x = std::clamp(at.x, area.left, area.right - width);
        at.y = std::clamp(at.y, area.top, area.bottom - height);
    }
    return {at.x, at.y, at.x + width, at.y + height};
}

std::unique_ptr<hostWindow> hostWindow::create(const host::hostOptions &options) {
    if (!registerClass(&procedure)) {
        return nullptr;
    }
    std::unique_ptr<hostWindow> window(new hostWindow());
    // A centred window opens on the primary monitor; its size follows once the window knows the
    // DPI of the monitor it is on.
    POINT at{CW_USEDEFAULT, CW_USEDEFAULT};
    if (options.center) {
        const RECT area = primaryWorkArea();
        at = {area.left, area.top};
    }
    // The object goes along as the creation parameter, so WM_NCCREATE has set hwnd_ and open_
    // before this call returns, and place can rely on them.
    const HWND hwnd = CreateWindowExW(exStyle, className, text::widen(options.title).c_str(), style,
                                      at.x, at.y, options.width, options.height, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), window.get());
    if (!hwnd) {
        return nullptr;
    }
    window->place(options);
    setIcon(hwnd, options.icon);
    return window;
}

void hostWindow::place(const host::hostOptions &options) {
    const UINT dpi = GetDpiForWindow(hwnd_);
    const SIZE outer = outerSize(options.width, options.height, dpi ? dpi : defaultDpi);
    RECT now{};
    GetWindowRect(hwnd_, &now);
    const RECT area = workAreaOf(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
    const RECT r = fitIn(area, outer, options.center, {now.left, now.top});
    // No callback is set yet during create, so the owner is not told of this first size.
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

hostWindow::~hostWindow() {
    if (open_) {
        // WM_DESTROY is handled inside this call, so onDestroy runs while the members still exist.
        DestroyWindow(hwnd_);
    }
}

void hostWindow::show() {
    if (shown_ || !open_) {
        return;
    }
    // Set before ShowWindow, which sends messages at once: a call to show from one of their
    // callbacks then does nothing.
    shown_ = true;
    KillTimer(hwnd_, showTimer);
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    SetForegroundWindow(hwnd_);
}

void hostWindow::showWithin(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) {
        show();
    } else if (!shown_ && open_) {
        // A further call before the window is shown replaces the pending timer, so the delay
        // starts again.
        SetTimer(hwnd_, showTimer, static_cast<UINT>(delay.count()), nullptr);
    }
}

// The loop ends on the quit message the window posts as it goes.
void hostWindow::run() {
    // A window already gone posts no quit message, and the loop would wait for one without end.
    if (!open_) {
        return;
    }
    looping_ = true;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    looping_ = false;
}

void hostWindow::dispatch(std::function<void()> fn) {
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back(std::move(fn));
    }
    // Posted after the closure is in the queue, so the message cannot arrive ahead of it.
    PostMessageW(hwnd_, runQueued, 0, 0);
}

// Runs one closure per message. If A opens a dialog while B and C are queued, their messages are
// used up at the first check; once A returns, the message posted below runs B, and B's end posts
// the one for C. A message left over finds the queue empty.
void hostWindow::runNext() {
    if (running_) {
        return; // the running closure pumps messages; the queue goes on once it returns
    }
    std::function<void()> fn;
    {
        std::lock_guard lock(queueLock_);
        if (queue_.empty()) {
            return;
        }
        // Taken out under the lock but run without it, so a closure may itself call dispatch.
        fn = std::move(queue_.front());
        queue_.pop_front();
    }
    running_ = true;
    host::runDispatched(fn);
    running_ = false;
    std::lock_guard lock(queueLock_);
    if (!queue_.empty()) {
        PostMessageW(hwnd_, runQueued, 0, 0);
    }
}

LRESULT CALLBACK hostWindow::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *window =
            static_cast<hostWindow *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        window->hwnd_ = hwnd;
        window->open_ = true;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto *window = reinterpret_cast<hostWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages before WM_NCCREATE and after WM_DESTROY find no object and get the default
    // handling.
    if (!window) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return window->handle(message, wParam, lParam);
}

LRESULT hostWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case runQueued:
        runNext();
        return 0;
    case WM_SIZE:
        if (onResize) {
            RECT client{};
            GetClientRect(hwnd_, &client);
            onResize(client, wParam == SIZE_MINIMIZED);
        }
        break;
    case WM_ACTIVATE:
        // The high word is set for a minimised window, which gets no focus handed on. Returning 0
        // skips the default handling, which would take the focus back to the window itself.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && onFocus && onFocus()) {
            return 0;
        }
        break;
    case WM_MOVE:
    case WM_MOVING:
        if (onMove) {
            onMove();
        }
        break;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lParam);
        // Windows proposes this rectangle for the new DPI; a changed size comes back as WM_SIZE
        // and so reaches onResize.
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_TIMER:
        if (wParam == showTimer) {
            // show also stops the timer, which would otherwise keep firing.
            show();
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (onFocus) {
            onFocus();
        }
        break;
    case WM_DESTROY:
        if (onDestroy) {
            onDestroy();
        }
        open_ = false;
        // Cuts the object off from the messages that still follow, such as WM_NCDESTROY.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        // Only the loop waits for it: one outside the loop would end whatever loop came next
        // (a message box's).
        if (looping_) {
            PostQuitMessage(0);
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

} // namespace webview2
