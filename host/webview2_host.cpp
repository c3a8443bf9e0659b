// The web view host of Reelkeep.exe: the WebView2 control filling our own top-level window.
//
// The runtime does not support a message loop inside its event handlers (a dialog, or waiting
// for another of its callbacks): the handlers here only record what happened and leave the work
// to the window's dispatch queue.
#include "host/webview2_host.h"

#include "host/webview2_calls.h"
#include "host/webview2_loader.h"
#include "host/webview2_recovery.h"
#include "host/webview2_window.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/text.h"

#include <shellapi.h>

#include <vector>

namespace webview2 {
namespace {

// The steps of starting the web view, as a failure names them to the user.
constexpr char windowStep[] = "Creating the window";
constexpr char loadStep[] = "Loading the WebView2 runtime";
constexpr char environmentStep[] = "Creating the WebView2 environment";
constexpr char controllerStep[] = "Creating the WebView2 controller";
constexpr char setUpStep[] = "Setting up the web view";

// Shown when the browser keeps failing, before the program closes.
constexpr char pageLost[] = "Reelkeep couldn't show its page: the browser behind it stopped "
                            "several times in a row. Open Reelkeep again.";

// The runtime's advice: after this code, retry from a new environment, not just the controller.
constexpr HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

void debugOutput(const std::string &text) {
    OutputDebugStringW(text::widen("Reelkeep: " + text + "\n").c_str());
}

// A link the page may not open itself goes to the user's default browser.
void openInBrowser(const std::string &url) {
    ShellExecuteW(nullptr, L"open", text::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

class webViewHost final : public host::pageHost {
public:
    static std::expected<std::unique_ptr<host::pageHost>, host::startFailure>
    create(const host::hostOptions &options);

    ~webViewHost() override {
        close();
        window_.reset();
    }

    HWND window() override { return window_->handle(); }

    void bind(const std::string &name, host::binding fn) override {
        calls_.bind(name, std::move(fn));
        addStartupScript(glueScript(name));
    }

    void init(const std::string &script) override { addStartupScript(script); }

    void navigate(const std::string &url) override {
        page_ = url;
        if (webview_) {
            webview_->table->Navigate(webview_.get(), text::widen(url).c_str());
        }
    }

    void run() override { window_->run(); }

    void dispatch(std::function<void()> fn) override { window_->dispatch(std::move(fn)); }

private:
    explicit webViewHost(const host::hostOptions &options)
        : options_(options),
          calls_([this](std::function<void()> fn) { dispatch(std::move(fn)); },
                 [this](const std::string &message) { return post(message); }, &debugOutput) {}

    using stepFailure = std::optional<host::startFailure>;

    stepFailure start();
    stepFailure startWebView();
    stepFailure makeController(const std::wstring &dll);
    stepFailure makeEnvironment(const std::wstring &dll);
    bool applySettings();
    bool listen();
    void attachWindow();
    void dropWebView();

    void addStartupScript(const std::string &script);
    void addScript(const std::string &script);
    bool post(const std::string &message);
    void received(WebMessageReceivedArgs *args);
    void permissionAsked(PermissionRequestedArgs *args);
    void newWindowAsked(NewWindowRequestedArgs *args);
    void recover(ProcessFailedKind kind);
    void restart();
    void giveUp();
    void close();
    void fit(const RECT &client, bool minimized);
    std::string library() const { return options_.library ? options_.library() : std::string(); }

    host::hostOptions options_;
    std::unique_ptr<hostWindow> window_;
    comRef<Environment> environment_;
    comRef<Controller> controller_;
    comRef<WebView> webview_;
    pageCalls calls_;
    failureRecovery recovery_;
    // What a new web view needs to show the same page again after the browser failed.
    std::vector<std::string> scripts_;
    std::string page_;
    bool closed_ = false; // the window is going: no web view any more
};

std::expected<std::unique_ptr<host::pageHost>, host::startFailure>
webViewHost::create(const host::hostOptions &options) {
    std::unique_ptr<webViewHost> host(new webViewHost(options));
    if (auto failure = host->start()) {
        return std::unexpected(std::move(*failure));
    }
    return host;
}

webViewHost::stepFailure webViewHost::start() {
    window_ = hostWindow::create(options_);
    if (!window_) {
        return host::startFailure{windowStep, HRESULT_FROM_WIN32(GetLastError())};
    }
    if (auto failure = startWebView()) {
        return failure;
    }
    window_->onResize = [this](const RECT &client, bool minimized) { fit(client, minimized); };
    window_->onMove = [this] {
        if (controller_) {
            controller_->table->NotifyParentWindowPositionChanged(controller_.get());
        }
    };
    if (options_.autoFocus) {
        window_->onFocus = [this] {
            if (controller_) {
                controller_->table->MoveFocus(controller_.get(), MoveFocusProgrammatic);
            }
        };
    }
    window_->onDestroy = [this] { close(); };
    window_->show();
    return std::nullopt;
}

// A web view in our window: environment, controller, settings and our handlers, and the
// window's client area given to it.
webViewHost::stepFailure webViewHost::startWebView() {
    const auto dll = findRuntime(installRoots());
    if (!dll) {
        return host::startFailure{};
    }
    if (auto failure = makeController(*dll)) {
        return failure;
    }
    if (const HRESULT code =
            controller_->table->get_CoreWebView2(controller_.get(), webview_.out());
        FAILED(code) || !webview_) {
        return host::startFailure{setUpStep, FAILED(code) ? code : E_POINTER};
    }
    if (!applySettings() || !listen()) {
        return host::startFailure{setUpStep, E_FAIL};
    }
    attachWindow();
    return std::nullopt;
}

// Controller creation is tried again once, as the runtime advises; after an invalid state, from
// a new environment.
webViewHost::stepFailure webViewHost::makeController(const std::wstring &dll) {
    if (auto failure = makeEnvironment(dll)) {
        return failure;
    }
    auto controller = createController(environment_.get(), window_->handle());
    if (!controller) {
        if (controller.error() == invalidState) {
            if (auto failure = makeEnvironment(dll)) {
                return failure;
            }
        }
        controller = createController(environment_.get(), window_->handle());
    }
    if (!controller) {
        return host::startFailure{controllerStep, controller.error()};
    }
    controller_ = std::move(*controller);
    return std::nullopt;
}

webViewHost::stepFailure webViewHost::makeEnvironment(const std::wstring &dll) {
    auto created =
        createEnvironment(dll, text::widen(options_.dataFolder),
                          text::widen(environment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")));
    if (!created) {
        const HRESULT code = created.error();
        const bool loaded = code != HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) &&
                            code != HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) &&
                            code != HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
        return host::startFailure{loaded ? environmentStep : loadStep, code};
    }
    environment_ = std::move(*created);
    return std::nullopt;
}

// Settings apply from the next document on, so they are made before anything is opened.
bool webViewHost::applySettings() {
    comRef<Settings> settings;
    if (FAILED(webview_->table->get_Settings(webview_.get(), settings.out())) || !settings) {
        return false;
    }
    const BOOL debug = options_.debug ? TRUE : FALSE;
    return SUCCEEDED(settings->table->put_AreDevToolsEnabled(settings.get(), debug)) &&
           SUCCEEDED(settings->table->put_AreDefaultContextMenusEnabled(settings.get(), debug));
}

bool webViewHost::listen() {
    auto messages = WebMessageReceived::make([this](WebView *, WebMessageReceivedArgs *args) {
        received(args);
        return S_OK;
    });
    auto permissions = PermissionRequested::make([this](WebView *, PermissionRequestedArgs *args) {
        permissionAsked(args);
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
    Token token{};
    WebView *webview = webview_.get();
    const WebViewTable &table = *webview->table;
    return SUCCEEDED(table.add_WebMessageReceived(webview, messages.get(), &token)) &&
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
    calls_.receive(text::narrow(source.get()), text::narrow(message.get()), library());
}

// The library's own pages may read the clipboard without a prompt, as they may call us; every
// other page and every other kind keep the control's default handling.
void webViewHost::permissionAsked(PermissionRequestedArgs *args) {
    PermissionKind kind{};
    coString uri;
    if (SUCCEEDED(args->table->get_PermissionKind(args, &kind)) &&
        kind == PermissionClipboardRead && SUCCEEDED(args->table->get_Uri(args, uri.out())) &&
        fromLibrary(text::narrow(uri.get()), library())) {
        args->table->put_State(args, PermissionAllow);
    }
}

// No second window of the control's own: a web address opens in the user's browser, later,
// outside the handler; anything else is refused.
void webViewHost::newWindowAsked(NewWindowRequestedArgs *args) {
    args->table->put_Handled(args, TRUE);
    coString uri;
    if (SUCCEEDED(args->table->get_Uri(args, uri.out()))) {
        if (std::string url = text::narrow(uri.get()); opensInBrowser(url)) {
            dispatch([url = std::move(url)] { openInBrowser(url); });
        }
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
        if (webview_) {
            webview_->table->Reload(webview_.get());
        }
        break;
    case remedy::restart:
        restart();
        break;
    case remedy::giveUp:
        giveUp();
        break;
    }
}

// The browser process is gone and its web view closed for good: a new one in the same window,
// with the same functions and start-up scripts, on the page in use. Calls waiting in the queue
// and jobs running meanwhile are not touched.
void webViewHost::restart() {
    dropWebView();
    if (startWebView()) {
        giveUp();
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
}

void webViewHost::close() {
    if (!closed_) {
        closed_ = true;
        dropWebView();
    }
}

} // namespace

std::expected<std::unique_ptr<host::pageHost>, host::startFailure>
createHost(const host::hostOptions &options) {
    return webViewHost::create(options);
}

} // namespace webview2
