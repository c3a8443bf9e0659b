// The web view host of Reelkeep.exe: the WebView2 control filling our own top-level window.
//
// The runtime does not support a message loop inside its event handlers (a dialog, or waiting
// for another of its callbacks): the handlers here only record what happened and leave the work
// to the window's dispatch queue.
#include "host/webview2_host.h"

#include "host/webview2_calls.h"
#include "host/webview2_links.h"
#include "host/webview2_loader.h"
#include "host/webview2_recovery.h"
#include "host/webview2_window.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <chrono>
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

// A window that has not painted its page by then is shown anyway.
constexpr std::chrono::milliseconds showAtLatest{1000};

void debugOutput(const std::string &text) {
    OutputDebugStringW(text::widen("Reelkeep: " + text + "\n").c_str());
}

// What a file page's content calls its origin: it names no folder, so it cannot tell one
// library from another. The opaque origin "null" is not one: data:, about:blank and sandboxed
// content have it too.
bool fileOrigin(std::string_view origin) {
    return origin == "file://" || origin == "file:///";
}

// The colour the window paints its background with, for the web view to paint before the page.
Color windowColor() {
    const COLORREF color = GetSysColor(COLOR_WINDOW);
    return {255, GetRValue(color), GetGValue(color), GetBValue(color)};
}

// The program's own file, which policies name it by and a relative runtime folder starts from.
std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool isUserInitiated(auto *args) {
    BOOL user = FALSE;
    return SUCCEEDED(args->table->get_IsUserInitiated(args, &user)) && user;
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
        functions_.bind(name, std::move(fn));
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

    void useLibrary(const std::string &folder) override { library_.use(folder); }

private:
    explicit webViewHost(const host::hostOptions &options)
        : options_(options), library_(options.library),
          calls_(
              functions_, library_, [this](std::function<void()> fn) { dispatch(std::move(fn)); },
              [this](const std::string &message) { return post(message); }, &debugOutput) {}

    using stepFailure = std::optional<host::startFailure>;

    stepFailure start();
    stepFailure startWebView();
    stepFailure makeWebView();
    stepFailure makeController(const runtimeLocation &runtime);
    stepFailure makeEnvironment(const runtimeLocation &runtime);
    bool applySettings();
    void keepPageInPlace(Settings *settings);
    bool listen();
    void attachWindow();
    void dropWebView();

    void addStartupScript(const std::string &script);
    void addScript(const std::string &script);
    bool post(const std::string &message);
    void received(WebMessageReceivedArgs *args);
    void permissionAsked(WebView *sender, PermissionRequestedArgs *args);
    void newWindowAsked(NewWindowRequestedArgs *args);
    void navigationStarting(NavigationStartingArgs *args);
    void askedToOpen(std::string url, bool userInitiated);
    void recover(ProcessFailedKind kind);
    void reload();
    void restart();
    void giveUp();
    void close();
    void fit(const RECT &client, bool minimized);

    host::hostOptions options_;
    std::wstring dataFolder_; // the options', unless policy or the user's variable says otherwise
    std::wstring browserArguments_; // the program's own, then policy's
    std::unique_ptr<hostWindow> window_;
    comRef<Environment> environment_;
    comRef<Controller> controller_;
    comRef<WebView> webview_;
    host::bindings functions_;
    libraryInUse library_;
    pageCalls calls_;
    failureRecovery recovery_;
    linkGate links_;
    // What a new web view needs to show the same page again after the browser failed.
    std::vector<std::string> scripts_;
    std::string page_;
    bool pageShown_ = false; // the web view has shown a page since it was made
    bool closed_ = false;    // the window is going: no web view any more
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
    // Hooked first: another program may close the window, not yet shown, while the runtime
    // makes the web view.
    window_->onDestroy = [this] { close(); };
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
            return controller_ && SUCCEEDED(controller_->table->MoveFocus(controller_.get(),
                                                                          MoveFocusProgrammatic));
        };
    }
    // Shown once the page has painted, so that the user never sees an empty white window.
    window_->showWithin(showAtLatest);
    return std::nullopt;
}

// Making a web view waits for the runtime and pumps messages meanwhile, and the window may be
// closed then: whatever was made by then goes, and the failure says the window was closed, which
// nobody needs to be told.
webViewHost::stepFailure webViewHost::startWebView() {
    const stepFailure failure = makeWebView();
    if (closed_) {
        dropWebView();
        return host::startFailure{.step = {}, .code = S_OK, .closed = true};
    }
    return failure;
}

// A web view in our window: environment, controller, settings and our handlers, and the
// window's client area given to it.
webViewHost::stepFailure webViewHost::makeWebView() {
    const std::wstring exe = ownPath();
    const runtimeOverrides overrides =
        readOverrides(policyRoots(), text::widen(paths::base(text::narrow(exe))));
    const auto runtime =
        locateRuntime(overrides, installRoots(), text::widen(paths::dir(text::narrow(exe))));
    if (!runtime) {
        return host::startFailure{};
    }
    dataFolder_ =
        overrides.dataFolder.empty() ? text::widen(options_.dataFolder) : overrides.dataFolder;
    browserArguments_ = text::widen(environment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"));
    if (!overrides.browserArguments.empty()) {
        browserArguments_ += (browserArguments_.empty() ? L"" : L" ") + overrides.browserArguments;
    }
    if (auto failure = makeController(*runtime)) {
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
    if (const auto painter = queryAs<Controller2>(controller_.get(), IID_Controller2)) {
        painter->table->put_DefaultBackgroundColor(painter.get(), windowColor());
    }
    attachWindow();
    return std::nullopt;
}

// Controller creation is tried again once, as the runtime advises; after an invalid state, from
// a new environment.
webViewHost::stepFailure webViewHost::makeController(const runtimeLocation &runtime) {
    if (auto failure = makeEnvironment(runtime)) {
        return failure;
    }
    auto controller = createController(environment_.get(), window_->handle());
    // Closing the window meanwhile dropped the environment: nothing to try again with.
    if (!controller && !closed_) {
        if (controller.error() == invalidState) {
            if (auto failure = makeEnvironment(runtime)) {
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

// A runtime that loaded but failed to make its environment is asked once more, as the
// platform's own loader does: the failure may pass (an update finishing, a browser process
// still shutting down).
webViewHost::stepFailure webViewHost::makeEnvironment(const runtimeLocation &runtime) {
    const auto create = [&] {
        return createEnvironment(runtime.dll, dataFolder_, browserArguments_, runtime.kind);
    };
    const auto loaded = [](HRESULT code) {
        return code != HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) &&
               code != HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) &&
               code != HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
    };
    auto created = create();
    if (!created && loaded(created.error()) && created.error() != E_ABORT && !closed_) {
        created = create();
    }
    if (!created) {
        const HRESULT code = created.error();
        return host::startFailure{loaded(code) ? environmentStep : loadStep, code};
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
    if (FAILED(settings->table->put_AreDevToolsEnabled(settings.get(), debug)) ||
        FAILED(settings->table->put_AreDefaultContextMenusEnabled(settings.get(), debug))) {
        return false;
    }
    keepPageInPlace(settings.get());
    return true;
}

// Reload keys, Alt+Left and a swipe would leave or reload the page in the middle of its work.
// Older runtimes have no such settings; the navigation check still stops them leaving.
void webViewHost::keepPageInPlace(Settings *settings) {
    if (const auto keys = queryAs<Settings3>(settings, IID_Settings3)) {
        // A developer keeps F5 and the developer tools' keys.
        keys->table->put_AreBrowserAcceleratorKeysEnabled(keys.get(),
                                                          options_.debug ? TRUE : FALSE);
    }
    if (const auto swipe = queryAs<Settings6>(settings, IID_Settings6)) {
        swipe->table->put_IsSwipeNavigationEnabled(swipe.get(), FALSE);
    }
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

} // namespace

std::expected<std::unique_ptr<host::pageHost>, host::startFailure>
createHost(const host::hostOptions &options) {
    return webViewHost::create(options);
}

} // namespace webview2
