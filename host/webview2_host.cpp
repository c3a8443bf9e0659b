// The web view host of Reelkeep.exe: the WebView2 control filling our own top-level window.
//
// The runtime does not support a message loop inside its event handlers (a dialog, or waiting
// for another of its callbacks): the handlers here only record what happened and leave the work
// to the window's dispatch queue.
#include "host/webview2_host.h"

#include "host/detail/webview2_host.h"
#include "host/webview2_loader.h"
#include "platform/dialogs.h"
#include "platform/text.h"

namespace webview2 {
namespace {

// Shown when the browser keeps failing, before the program closes.
constexpr char pageLost[] = "Reelkeep couldn't show its page: the browser behind it stopped "
                            "several times in a row. Open Reelkeep again.";

// What a file page's content calls its origin: it names no folder, so it cannot tell one
// library from another. The opaque origin "null" is not one: data:, about:blank and sandboxed
// content have it too.
bool fileOrigin(std::string_view origin) {
    return origin == "file://" || origin == "file:///";
}

bool isUserInitiated(auto *args) {
    BOOL user = FALSE;
    return SUCCEEDED(args->table->get_IsUserInitiated(args, &user)) && user;
}

} // namespace

void debugOutput(const std::string &text) {
    OutputDebugStringW(text::widen("Reelkeep: " + text + "\n").c_str());
}

bool webViewHost::listen() {
    auto messages = WebMessageReceived::make([this](WebView *, WebMessageReceivedArgs *args) {
        received(args);
        return S_OK;
    });
    auto permissions =
        PermissionRequested::make([this](WebView *sender, PermissionRequestedArgs *args) {
            permissionAsked(sender, args);
            return S_OK;
        });
    auto failures = ProcessFailed::make([this](WebView *, ProcessFailedArgs *args) {
        ProcessFailedKind kind{};
        if (SUCCEEDED(args->table->get_ProcessFailedKind(args, &kind))) {
            dispatch([this, kind] { recover(kind); });
        }
        return S_OK;
    });
    auto newWindows = NewWindowRequested::make([this](WebView *, NewWindowRequestedArgs *args) {
        newWindowAsked(args);
        return S_OK;
    });
    auto navigations = NavigationStarting::make([this](WebView *, NavigationStartingArgs *args) {
        navigationStarting(args);
        return S_OK;
    });
    auto painted = NavigationCompleted::make([this](WebView *, Unknown *) {
        pageShown_ = true;
        window_->showWithin(std::chrono::milliseconds::zero());
        return S_OK;
    });
    Token token{};
    WebView *webview = webview_.get();
    const WebViewTable &table = *webview->table;
    return SUCCEEDED(table.add_NavigationStarting(webview, navigations.get(), &token)) &&
           SUCCEEDED(table.add_NavigationCompleted(webview, painted.get(), &token)) &&
           SUCCEEDED(table.add_WebMessageReceived(webview, messages.get(), &token)) &&
           SUCCEEDED(table.add_PermissionRequested(webview, permissions.get(), &token)) &&
           SUCCEEDED(table.add_ProcessFailed(webview, failures.get(), &token)) &&
           SUCCEEDED(table.add_NewWindowRequested(webview, newWindows.get(), &token));
}

void webViewHost::attachWindow() {
    RECT client{};
    GetClientRect(window_->handle(), &client);
    fit(client, false);
    controller_->table->put_IsVisible(controller_.get(), TRUE);
}

void webViewHost::fit(const RECT &client, bool minimized) {
    if (!controller_) {
        return;
    }
    controller_->table->put_IsVisible(controller_.get(), minimized ? FALSE : TRUE);
    if (!minimized) {
        controller_->table->put_Bounds(controller_.get(), client);
    }
}

void webViewHost::addStartupScript(const std::string &script) {
    scripts_.push_back(script);
    addScript(script);
}

// Waits for the runtime to take the script, so that it applies to the next navigation.
void webViewHost::addScript(const std::string &script) {
    if (!webview_) {
        return;
    }
    auto done = std::make_shared<bool>(false);
    auto handler = AddScriptCompleted::make([done](HRESULT, LPCWSTR) {
        *done = true;
        return S_OK;
    });
    if (SUCCEEDED(webview_->table->AddScriptToExecuteOnDocumentCreated(
            webview_.get(), text::widen(script).c_str(), handler.get()))) {
        pumpUntil([&] { return *done || closed_; });
    }
}

bool webViewHost::post(const std::string &message) {
    return webview_ && SUCCEEDED(webview_->table->PostWebMessageAsJson(
                           webview_.get(), text::widen(message).c_str()));
}

void webViewHost::received(WebMessageReceivedArgs *args) {
    coString source;
    coString message;
    if (FAILED(args->table->get_Source(args, source.out())) ||
        FAILED(args->table->get_WebMessageAsJson(args, message.out()))) {
        return;
    }
    calls_.receive(text::narrow(source.get()), text::narrow(message.get()));
}

// The library's own pages may read the clipboard without a prompt, as they may call us; every
// other page and every other kind keep the control's default handling (the user is asked). The
// request names only the asking content's origin, which for a file is no path: the document that
// asks is the sender's, and a web frame inside it (an origin of its own) is not the library's
// page, nor is content of an opaque origin, which may be anyone's.
void webViewHost::permissionAsked(WebView *sender, PermissionRequestedArgs *args) {
    PermissionKind kind{};
    coString origin;
    coString source;
    if (SUCCEEDED(args->table->get_PermissionKind(args, &kind)) &&
        kind == PermissionClipboardRead && SUCCEEDED(args->table->get_Uri(args, origin.out())) &&
        fileOrigin(text::narrow(origin.get())) &&
        SUCCEEDED(sender->table->get_Source(sender, source.out())) &&
        library_.holds(text::narrow(source.get()))) {
        args->table->put_State(args, PermissionAllow);
    }
}

// No second window of the control's own: a web address opens in the user's browser; anything
// else is refused.
void webViewHost::newWindowAsked(NewWindowRequestedArgs *args) {
    args->table->put_Handled(args, TRUE);
    coString uri;
    if (SUCCEEDED(args->table->get_Uri(args, uri.out()))) {
        askedToOpen(text::narrow(uri.get()), isUserInitiated(args));
    }
}

// The page stays the library's: Back to a library left behind, a link or a changed location
// would show a page whose calls nobody answers, and a video dropped on the window or a program
// in the library is no page at all. A web address goes to the user's browser.
void webViewHost::navigationStarting(NavigationStartingArgs *args) {
    coString uri;
    if (FAILED(args->table->get_Uri(args, uri.out()))) {
        args->table->put_Cancel(args, TRUE);
        return;
    }
    std::string url = text::narrow(uri.get());
    if (library_.opens(url)) {
        return;
    }
    args->table->put_Cancel(args, TRUE);
    askedToOpen(std::move(url), isUserInitiated(args));
}

void webViewHost::askedToOpen(std::string url, bool userInitiated) {
    if (links_.admit(url, userInitiated, linkGate::clock::now())) {
        openInBrowser(std::move(url));
    }
}

void webViewHost::recover(ProcessFailedKind kind) {
    if (closed_) {
        return;
    }
    switch (recovery_.onFailure(kind, failureRecovery::steadyClock::now())) {
    case remedy::none:
        break;
    case remedy::reload:
        reload();
        break;
    case remedy::restart:
        restart();
        break;
    case remedy::giveUp:
        giveUp();
        break;
    }
}

// The page's process is gone or hangs. Before a page was first shown the web view still holds
// about:blank, which a reload would bring back and the navigation check refuses: the library's
// page is opened instead.
void webViewHost::reload() {
    if (!webview_) {
        return;
    }
    if (pageShown_) {
        webview_->table->Reload(webview_.get());
    } else {
        navigate(page_);
    }
}

// The browser process is gone and its web view closed for good: a new one in the same window,
// with the same functions and start-up scripts, on the page in use. Calls waiting in the queue
// and jobs running meanwhile are not touched.
// A window closed while it restarts shows nothing.
void webViewHost::restart() {
    dropWebView();
    if (const stepFailure failure = startWebView()) {
        if (!failure->closed) {
            giveUp();
        }
        return;
    }
    for (const std::string &script : scripts_) {
        addScript(script);
    }
    if (!page_.empty()) {
        navigate(page_);
    }
}

void webViewHost::giveUp() {
    messageBox(pageLost);
    PostMessageW(window_->handle(), WM_CLOSE, 0, 0);
}

// The runtime's order: close, then release the web view, the controller and the environment.
// Closing releases the handlers the web view holds, and with them their pointers to us.
void webViewHost::dropWebView() {
    if (controller_) {
        controller_->table->Close(controller_.get());
    }
    webview_.reset();
    controller_.reset();
    environment_.reset();
    pageShown_ = false;
}

void webViewHost::close() {
    if (!closed_) {
        closed_ = true;
        dropWebView();
    }
}

std::expected<std::unique_ptr<host::pageHost>, host::startFailure>
createHost(const host::hostOptions &options) {
    return webViewHost::create(options);
}

} // namespace webview2
