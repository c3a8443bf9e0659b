// The web view host: the window that shows the page, its message loop and dispatch queue.
// It knows nothing of what the page asks for: a bound function takes the call's argument and
// answers JSON. Each engine has its own creator (host/webview2_host.h, host/headless.h).
#pragma once

#include "platform/jsonparse.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

namespace host {

// The page function every document of the library's page gets, and the one the headless
// protocol's call lines call.
inline constexpr std::string_view pageFunction = "__rkfsCall";

struct hostOptions {
    std::string title;
    std::string dataFolder; // the browser's data folder
    int width = 0;          // device pixels
    int height = 0;
    int icon = 0; // icon resource id
    bool center = false;
    bool debug = false;     // developer tools and the default context menu
    bool autoFocus = false; // the web view takes the focus whenever the window is activated
    // The library folder in use at the start; useLibrary tells of every switch. The WebView2
    // host shows, and answers calls of bound functions from, only documents of the library in
    // use (none when unset); the headless host has no other document.
    std::string library;
};

// The argument of a call of a bound function: field names to JSON values.
using callArguments = json::object_t;
// What a bound function answers: one value, or the error text the page's promise rejects with.
using callResult = std::expected<json, std::string>;
// A native function bound to a page function.
using binding = std::function<callResult(const callArguments &)>;

class pageHost {
public:
    virtual ~pageHost() = default; // destroys the window

    virtual HWND window() = 0;
    // Makes name a global page function in every new document.
    virtual void bind(const std::string &name, binding fn) = 0;
    // Runs script in every new document before the page's own scripts.
    virtual void init(const std::string &script) = 0;
    virtual void navigate(const std::string &url) = 0;
    // Runs the message loop until the window is closed.
    virtual void run() = 0;
    // Callable from any thread: fn runs on the UI thread within the loop, in the order queued.
    // What a call of a bound function queues runs before the page's next call, whenever that
    // call arrived.
    virtual void dispatch(std::function<void()> fn) = 0;
    // The library in use is folder from now on; called on the UI thread by the step that
    // switched it, before the page is told. A call acts on the library in use when it arrived:
    // one that arrived before and has not run yet is refused without running. The WebView2 host
    // answers only documents of folder from then on, never one of a library left behind, even
    // where that lies inside folder.
    virtual void useLibrary(const std::string &folder) = 0;
};

// Why the web view could not be started: nothing to name when no runtime was found; else the
// step that failed ("Creating the WebView2 controller") and the error code it failed with; or
// that the window was closed meanwhile, which nobody needs to be told.
struct startFailure {
    std::string step;
    HRESULT code = S_OK;
    bool closed = false;
};

} // namespace host
