// The WebView2 host's object, whose start-up and whose life with the page are written apart.
#pragma once

#include "host/host.h"
#include "host/webview2_calls.h"
#include "host/webview2_links.h"
#include "host/webview2_objects.h"
#include "host/webview2_recovery.h"
#include "host/webview2_runtime_search.h"
#include "host/webview2_window.h"
#include "platform/text.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webview2 {

// Where the host tells a developer what went wrong that nobody else is told.
void debugOutput(const std::string &text);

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

} // namespace webview2
