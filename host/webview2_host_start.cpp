// Starting the web view of Reelkeep.exe's host: the runtime the documented lookup finds, its
// environment and controller, tried again as the runtime advises, and the settings that keep the
// page in place.
#include "host/detail/webview2_host.h"

#include "host/webview2_loader.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <chrono>

namespace webview2 {
namespace {

// The steps of starting the web view, as a failure names them to the user.
constexpr char windowStep[] = "Creating the window";
constexpr char loadStep[] = "Loading the WebView2 runtime";
constexpr char environmentStep[] = "Creating the WebView2 environment";
constexpr char controllerStep[] = "Creating the WebView2 controller";
constexpr char setUpStep[] = "Setting up the web view";

// The runtime's advice: after this code, retry from a new environment, not just the controller.
constexpr HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A window that has not painted its page by then is shown anyway.
constexpr std::chrono::milliseconds showAtLatest{1000};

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

} // namespace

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

} // namespace webview2
