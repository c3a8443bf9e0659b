// A stand-in for the WebView2 runtime's DLL that succeeds as a real runtime would, for tests of
// the host: it creates the environment and the controller, takes settings and start-up scripts,
// navigates, carries web messages both ways and closes. Like the real runtime it answers
// asynchronously: completions and events come from the host's own message loop (posted to a
// message-only window of ours), never from inside the call that asked for them. It holds a
// reference to every handler it keeps, until the handler is removed or the web view closes.
//
// It checks that the host never pumps messages while one of our handlers is on its stack (the
// runtime does not support that): each handler call is preceded by a message to our window,
// which arrives during the handler only if somebody pumps.
//
// With FAKE_WEBVIEW2_PAGE=stdio it plays the page on standard input and output, in the line
// protocol of the headless host: {"call":[...]} lines become web messages of the page glue
// (numbered from 1 in the order the lines arrive), every answer the host posts comes out as a
// reply event, and created, bind (with the glue script), init and navigate events tell what the
// host did;
// {"close":true} or the end of input closes the window. Lines of the stand-in's own:
//   {"call":[...],"source":U}   the message comes from the document at U
//   {"calls":[[...],[...]]}     the page makes these calls one after another in one go (one task
//                               of its script): the host hears them all before it can act on
//                               the first
//   {"newWindow":U,"user":B}    the page asks for a new window showing U, after a click of the
//                               user's when B is true (the default)
//   {"navigate":U,"user":B}     the page, or the user when B is true (the default: a link,
//                               Back, Alt+Left), starts a navigation of the web view to U; the
//                               navigation event tells whether the host let it go on
//   {"permission":U}            content at U asks to read the clipboard; the request names U's
//                               origin, as the runtime does (a file's is "file://" where the
//                               browser arguments allow files to read files, else the opaque
//                               "null" of data:, about:blank and the like), and its sender is
//                               the document in the web view
//   {"move":true}               the user moves the window; the event tells how often the host
//                               told the web view
//   {"show":S}                  the user minimises ("minimize"), maximises ("maximize") or
//                               restores ("restore") the window; the event gives the client
//                               area's size after it and the visibility and bounds the host gave
//                               the web view meanwhile
//   {"fail":K}                  the browser process ("browser") or the page's process ("render",
//                               "unresponsive") fails
// With FAKE_WEBVIEW2_DIALOGS=dismiss it also plays the user: each dialog the host's thread shows
// (a chooser, a message box) is cancelled at once and reported, a message box as the headless
// host's messageBox event, any other dialog as {"event":"dialog","title":T}. With
// FAKE_WEBVIEW2_DIALOGS=close-owner the user closes the dialog's owner window instead.
// Each document's glue draws a token, as ours does: call messages carry the token of the document
// in the web view, and a reply carrying another is marked "ignored", as the glue ignores it.
// Navigations the host starts are announced to its NavigationStarting handlers too, and each
// one that goes on completes later, logged with whether the window was visible before. A reload
// navigates again to the document shown (about:blank before any).
// Variables: FAKE_WEBVIEW2_FAIL_AFTER=N fails the browser process once the page has N answers;
// FAKE_WEBVIEW2_CONTROLLER_FAILURES=H,H,... makes the first controller requests fail with these
// codes (hex), FAKE_WEBVIEW2_ENVIRONMENT_FAILURES=H,... the first environment requests;
// FAKE_WEBVIEW2_CLOSE_ON_CONTROLLER=N closes the window (as a user would, with a posted
// WM_CLOSE) as the Nth controller is asked for, which then fails as the runtime's does when its
// window is gone; FAKE_WEBVIEW2_ACTIVATE_ON_CONTROLLER=N activates the window while the Nth
// controller is being made and tells where the keyboard focus went ({"event":"activated",
// "focus":"window"} or "nothing"); FAKE_WEBVIEW2_FIRST_PAGE_DIES=1 makes the page's process die
// as the first document would be shown, so that the web view stays on about:blank;
// FAKE_WEBVIEW2_LOG names a file that gets every call, one per line.
#include "support/fake_webview2_browser.h"
#include "host/webview2_com.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace webview2;
using json = nlohmann::json;

// Tables name only the slots the host calls; the others stay empty, and a host calling one of
// them fails its test.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// ---- configuration and the log

std::string variable(const wchar_t *name) {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    if (n == 0 || n >= 1024) {
        return {};
    }
    std::string out;
    for (DWORD i = 0; i < n; ++i) {
        out += static_cast<char>(value[i] < 0x80 ? value[i] : '?');
    }
    return out;
}

std::string narrow(const wchar_t *text) {
    if (!text) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string &text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

LPWSTR coString(const std::string &text) {
    const std::wstring wide = widen(text);
    auto *out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (out) {
        std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, out);
    }
    return out;
}

std::mutex logLock;
std::string logText;

void logCall(const std::string &entry) {
    std::lock_guard lock(logLock);
    logText += entry + "\n";
    const std::wstring path = widen(variable(L"FAKE_WEBVIEW2_LOG"));
    if (path.empty()) {
        return;
    }
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const std::string line = entry + "\n";
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }
}

// ---- the page's output

bool onStdio() {
    return variable(L"FAKE_WEBVIEW2_PAGE") == "stdio";
}

std::mutex outputLock;

void writeLine(const std::string &line) {
    if (!onStdio()) {
        return;
    }
    std::lock_guard lock(outputLock);
    const std::string whole = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), whole.data(), static_cast<DWORD>(whole.size()),
              &written, nullptr);
}

void emit(const json &ev) {
    writeLine(ev.dump(-1, ' ', false, json::error_handler_t::replace));
}

// ---- the runtime's own message loop: closures posted to a message-only window

constexpr UINT runPosted = WM_APP + 1;
constexpr UINT probe = WM_APP + 2;
constexpr UINT_PTR dialogWatch = 1;

HWND postWindow = nullptr;
std::mutex postedLock;
std::deque<std::function<void()>> posted;
int handlerDepth = 0;
std::atomic<int> reentries{0};
std::atomic<int> liveObjects{0};

void reentered() {
    ++reentries;
    logCall("REENTERED: messages pumped inside a handler");
    emit({{"event", "reentered"}});
}

std::string windowText(HWND hwnd) {
    wchar_t text[1024] = {};
    GetWindowTextW(hwnd, text, 1024);
    return narrow(text);
}

// Cancels the dialogs the host's thread shows, as a user would, and tells the page's reader.
void dismissDialogs() {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM) -> BOOL {
            wchar_t kind[16] = {};
            GetClassNameW(hwnd, kind, 16);
            static HWND dismissed = nullptr;
            if (hwnd == dismissed || std::wstring_view(kind) != L"#32770" ||
                !IsWindowVisible(hwnd)) {
                return TRUE;
            }
            dismissed = hwnd;
            // A message box's text is its static control 0xFFFF.
            if (const HWND text = GetDlgItem(hwnd, 0xFFFF)) {
                emit({{"event", "messageBox"},
                      {"text", windowText(text)},
                      {"caption", windowText(hwnd)}});
            } else {
                emit({{"event", "dialog"}, {"title", windowText(hwnd)}});
            }
            if (variable(L"FAKE_WEBVIEW2_DIALOGS") == "close-owner") {
                PostMessageW(GetWindow(hwnd, GW_OWNER), WM_CLOSE, 0, 0);
            } else {
                PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
            }
            return TRUE;
        },
        0);
}

LRESULT CALLBACK postProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == dialogWatch) {
        dismissDialogs();
        return 0;
    }
    if (message != runPosted && message != probe) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (handlerDepth > 0) {
        reentered();
    }
    if (message == runPosted) {
        std::function<void()> fn;
        {
            std::lock_guard lock(postedLock);
            if (posted.empty()) {
                return 0;
            }
            fn = std::move(posted.front());
            posted.pop_front();
        }
        fn();
    }
    return 0;
}

// Made on the thread that creates the environment, the host's UI thread.
void makePostWindow() {
    if (postWindow) {
        return;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = postProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FakeWebView2Runtime";
    RegisterClassExW(&wc);
    postWindow = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
    if (const std::string dialogs = variable(L"FAKE_WEBVIEW2_DIALOGS");
        dialogs == "dismiss" || dialogs == "close-owner") {
        SetTimer(postWindow, dialogWatch, 50, nullptr);
    }
}

// Callable from any thread: fn runs later within the host's message loop.
void later(std::function<void()> fn) {
    {
        std::lock_guard lock(postedLock);
        posted.push_back(std::move(fn));
    }
    PostMessageW(postWindow, runPosted, 0, 0);
}

// Calls a handler of the host the way the runtime does, watching for pumped messages.
template <class H, class... A> HRESULT invoke(H *handler, A... args) {
    PostMessageW(postWindow, probe, 0, 0);
    ++handlerDepth;
    const HRESULT result = handler->table->Invoke(handler, args...);
    --handlerDepth;
    return result;
}

// ---- COM objects of ours

template <class Self, class I, const GUID &iid> struct Object : I {
    std::atomic<ULONG> refs{1};

    Object() {
        this->table = &Self::vtable;
        ++liveObjects;
    }
    ~Object() { --liveObjects; }
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    static Self *self(I *p) { return static_cast<Self *>(p); }
    static HRESULT STDMETHODCALLTYPE query(I *p, const GUID &asked, void **out) {
        if (asked == IID_Unknown || asked == iid) {
            addRef(p);
            *out = p;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE addRef(I *p) { return ++self(p)->refs; }
    static ULONG STDMETHODCALLTYPE release(I *p) {
        const ULONG left = --self(p)->refs;
        if (left == 0) {
            delete self(p);
        }
        return left;
    }
};

// The host's handlers for one event, each held with a reference of ours.
template <class H> class Handlers {
public:
    HRESULT add(H *handler, Token *token) {
        if (!handler || !token) {
            return E_POINTER;
        }
        handler->table->AddRef(handler);
        token->value = ++next_;
        list_.emplace_back(token->value, handler);
        return S_OK;
    }
    HRESULT remove(Token token) {
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if (it->first == token.value) {
                H *handler = it->second;
                list_.erase(it);
                handler->table->Release(handler);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    void clear() {
        while (!list_.empty()) {
            remove({list_.front().first});
        }
    }
    // Calls each handler with a reference held for the call, so that one removing itself is safe.
    template <class... A> void raise(A... args) {
        const auto snapshot = list_;
        for (const auto &[token, handler] : snapshot) {
            handler->table->AddRef(handler);
            invoke(handler, args...);
            handler->table->Release(handler);
        }
    }

private:
    std::int64_t next_ = 0;
    std::vector<std::pair<std::int64_t, H *>> list_;
};

// ---- the browser: one web view's state

struct FakeWebView;

struct View {
    HWND parent = nullptr;
    std::string dataFolder;
    std::string arguments;
    bool closed = false;
    std::string url;                // as the host asked for it
    std::string source;             // as the browser spells it
    FakeWebView *webview = nullptr; // not owned
    Handlers<WebMessageReceivedHandler> messages;
    Handlers<PermissionRequestedHandler> permissions;
    Handlers<ProcessFailedHandler> failures;
    Handlers<NewWindowRequestedHandler> newWindows;
    Handlers<NavigationStartingHandler> navigations;
    Handlers<NavigationCompletedHandler> completions;
    std::string token; // of the document shown

    void releaseHandlers() {
        messages.clear();
        permissions.clear();
        failures.clear();
        newWindows.clear();
        navigations.clear();
        completions.clear();
    }
};

void deliver(const json &message, const std::string &source);
void post(const json &message, const std::string &source);
void failProcess(ProcessFailedKind kind);

int moveNotices = 0;

// The view the page lines go to: the newest one.
std::shared_ptr<View> current;
int callCount = 0;
int answers = 0;
// What the page does before a page has been opened waits, in order.
std::deque<std::function<void()>> waitingForPage;

bool pageOpen() {
    return current && !current->closed && !current->source.empty();
}

// What the page does runs once a page is open and everything that waited before it has run.
void whenPageOpen(std::function<void()> act) {
    if (pageOpen() && waitingForPage.empty()) {
        act();
    } else {
        waitingForPage.push_back(std::move(act));
    }
}

// What waited for a page runs, later, once one is open.
void flushWaitingForPage() {
    later([] {
        while (pageOpen() && !waitingForPage.empty()) {
            auto next = std::move(waitingForPage.front());
            waitingForPage.pop_front();
            next();
        }
    });
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A file URL as the browser spells it: the drive letter in upper case, and percent-escapes (upper
// case hex) for spaces, non-ASCII bytes and the few characters a path may not show as they are.
std::string browserSpelling(const std::string &url) {
    constexpr std::string_view scheme = "file:///";
    if (url.size() < scheme.size() || _strnicmp(url.c_str(), scheme.data(), scheme.size()) != 0) {
        return url;
    }
    const std::size_t end = url.find_first_of("?#", scheme.size());
    const std::string path = url.substr(scheme.size(), end - scheme.size());
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexDigit(path[i + 1]) >= 0 &&
            hexDigit(path[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(path[i + 1]) * 16 + hexDigit(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    if (decoded.size() >= 2 && decoded[1] == ':' && decoded[0] >= 'a' && decoded[0] <= 'z') {
        decoded[0] = static_cast<char>(decoded[0] - 'a' + 'A');
    }
    std::string out = "file:///";
    constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : decoded) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"#%<>?`{}|^").contains(c)) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c == '\\' ? '/' : c;
        }
    }
    return out + (end == std::string::npos ? "" : url.substr(end));
}

// ---- event arguments

struct MessageArgs : Object<MessageArgs, WebMessageReceivedArgs, IID_WebMessageReceivedArgs> {
    std::string source;
    std::string message;

    static HRESULT STDMETHODCALLTYPE getSource(WebMessageReceivedArgs *p, LPWSTR *out) {
        *out = coString(self(p)->source);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getJson(WebMessageReceivedArgs *p, LPWSTR *out) {
        *out = coString(self(p)->message);
        return S_OK;
    }
    static constexpr WebMessageReceivedArgsTable vtable{&query, &addRef, &release, &getSource,
                                                        &getJson};
};

struct PermissionArgs
    : Object<PermissionArgs, PermissionRequestedArgs, IID_PermissionRequestedArgs> {
    std::string uri;
    PermissionState state = PermissionDefault;

    static HRESULT STDMETHODCALLTYPE getUri(PermissionRequestedArgs *p, LPWSTR *out) {
        *out = coString(self(p)->uri);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getKind(PermissionRequestedArgs *, PermissionKind *kind) {
        *kind = PermissionClipboardRead;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getUser(PermissionRequestedArgs *, BOOL *user) {
        *user = FALSE;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getState(PermissionRequestedArgs *p, PermissionState *s) {
        *s = self(p)->state;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putState(PermissionRequestedArgs *p, PermissionState s) {
        self(p)->state = s;
        return S_OK;
    }
    static constexpr PermissionRequestedArgsTable vtable{&query,   &addRef,  &release,  &getUri,
                                                         &getKind, &getUser, &getState, &putState};
};

struct FailureArgs : Object<FailureArgs, ProcessFailedArgs, IID_ProcessFailedArgs> {
    ProcessFailedKind kind = BrowserProcessExited;

    static HRESULT STDMETHODCALLTYPE getKind(ProcessFailedArgs *p, ProcessFailedKind *kind) {
        *kind = self(p)->kind;
        return S_OK;
    }
    static constexpr ProcessFailedArgsTable vtable{&query, &addRef, &release, &getKind};
};

struct NewWindowArgs : Object<NewWindowArgs, NewWindowRequestedArgs, IID_NewWindowRequestedArgs> {
    std::string uri;
    BOOL user = TRUE;
    BOOL handled = FALSE;
    WebView *window = nullptr;

    ~NewWindowArgs() {
        if (window) {
            window->table->Release(window);
        }
    }
    static HRESULT STDMETHODCALLTYPE getUri(NewWindowRequestedArgs *p, LPWSTR *out) {
        *out = coString(self(p)->uri);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putWindow(NewWindowRequestedArgs *p, WebView *window) {
        if (window) {
            window->table->AddRef(window);
        }
        if (self(p)->window) {
            self(p)->window->table->Release(self(p)->window);
        }
        self(p)->window = window;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getWindow(NewWindowRequestedArgs *p, WebView **window) {
        *window = self(p)->window;
        if (*window) {
            (*window)->table->AddRef(*window);
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putHandled(NewWindowRequestedArgs *p, BOOL handled) {
        self(p)->handled = handled;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getHandled(NewWindowRequestedArgs *p, BOOL *handled) {
        *handled = self(p)->handled;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getUser(NewWindowRequestedArgs *p, BOOL *user) {
        *user = self(p)->user;
        return S_OK;
    }
    static constexpr NewWindowRequestedArgsTable vtable{&query,      &addRef,     &release,
                                                        &getUri,     &putWindow,  &getWindow,
                                                        &putHandled, &getHandled, &getUser};
};

struct StartingArgs : Object<StartingArgs, NavigationStartingArgs, IID_NavigationStartingArgs> {
    std::string uri;
    BOOL user = FALSE;
    BOOL cancel = FALSE;

    static HRESULT STDMETHODCALLTYPE getUri(NavigationStartingArgs *p, LPWSTR *out) {
        *out = coString(self(p)->uri);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getUser(NavigationStartingArgs *p, BOOL *user) {
        *user = self(p)->user;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getRedirected(NavigationStartingArgs *, BOOL *redirected) {
        *redirected = FALSE;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getCancel(NavigationStartingArgs *p, BOOL *cancel) {
        *cancel = self(p)->cancel;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putCancel(NavigationStartingArgs *p, BOOL cancel) {
        self(p)->cancel = cancel;
        return S_OK;
    }
    static constexpr NavigationStartingArgsTable vtable{.QueryInterface = &query,
                                                        .AddRef = &addRef,
                                                        .Release = &release,
                                                        .get_Uri = &getUri,
                                                        .get_IsUserInitiated = &getUser,
                                                        .get_IsRedirected = &getRedirected,
                                                        .get_Cancel = &getCancel,
                                                        .put_Cancel = &putCancel};
};

// ---- settings, web view, controller, environment

// Newer settings interfaces, each handed out as an object of its own.
struct FakeSettings3 : Object<FakeSettings3, Settings3, IID_Settings3> {
    static HRESULT STDMETHODCALLTYPE putKeys(Settings3 *, BOOL enabled) {
        logCall("put_AreBrowserAcceleratorKeysEnabled " + std::to_string(enabled));
        return S_OK;
    }
    static constexpr Settings3Table vtable{.QueryInterface = &query,
                                           .AddRef = &addRef,
                                           .Release = &release,
                                           .put_AreBrowserAcceleratorKeysEnabled = &putKeys};
};

struct FakeSettings6 : Object<FakeSettings6, Settings6, IID_Settings6> {
    static HRESULT STDMETHODCALLTYPE putSwipe(Settings6 *, BOOL enabled) {
        logCall("put_IsSwipeNavigationEnabled " + std::to_string(enabled));
        return S_OK;
    }
    static constexpr Settings6Table vtable{.QueryInterface = &query,
                                           .AddRef = &addRef,
                                           .Release = &release,
                                           .put_IsSwipeNavigationEnabled = &putSwipe};
};

struct FakeSettings : Object<FakeSettings, Settings, IID_Settings> {
    static HRESULT STDMETHODCALLTYPE querySettings(Settings *p, const GUID &asked, void **out) {
        if (asked == IID_Settings3) {
            *out = static_cast<Settings3 *>(new FakeSettings3);
            return S_OK;
        }
        if (asked == IID_Settings6) {
            *out = static_cast<Settings6 *>(new FakeSettings6);
            return S_OK;
        }
        return query(p, asked, out);
    }
    static HRESULT STDMETHODCALLTYPE putDevTools(Settings *, BOOL enabled) {
        logCall("put_AreDevToolsEnabled " + std::to_string(enabled));
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putContextMenus(Settings *, BOOL enabled) {
        logCall("put_AreDefaultContextMenusEnabled " + std::to_string(enabled));
        return S_OK;
    }
    static constexpr SettingsTable vtable{.QueryInterface = &querySettings,
                                          .AddRef = &addRef,
                                          .Release = &release,
                                          .put_AreDevToolsEnabled = &putDevTools,
                                          .put_AreDefaultContextMenusEnabled = &putContextMenus};
};

// A closed or failed web view answers nothing.
constexpr HRESULT closedState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

std::string scriptEvent(const std::string &script);

// A navigation of the view to url starts: the host's handlers may cancel it. One that goes on
// shows a new document, with a token of its own, and completes later.
bool startNavigation(const std::shared_ptr<View> &view, const std::string &url, bool user) {
    auto *args = new StartingArgs;
    args->uri = url;
    args->user = user ? TRUE : FALSE;
    view->navigations.raise(view->webview, static_cast<NavigationStartingArgs *>(args));
    const bool cancelled = args->cancel;
    args->table->Release(args);
    logCall("NavigationStarting " + std::string(cancelled ? "cancelled" : "allowed"));
    if (cancelled) {
        return false;
    }
    static bool firstPageDied = false;
    if (!firstPageDied && variable(L"FAKE_WEBVIEW2_FIRST_PAGE_DIES") == "1") {
        firstPageDied = true;
        later([] { failProcess(RenderProcessExited); });
        return true;
    }
    static int documents = 0;
    view->url = url;
    view->source = browserSpelling(url);
    view->token = "document-" + std::to_string(++documents);
    later([view] {
        if (view->closed || !view->webview) {
            return;
        }
        logCall(std::string("NavigationCompleted ") +
                (IsWindowVisible(view->parent) ? "after the window showed" : "before it showed"));
        view->completions.raise(view->webview, static_cast<Unknown *>(nullptr));
        logCall("ParentVisible " + std::to_string(IsWindowVisible(view->parent) ? 1 : 0));
    });
    flushWaitingForPage();
    return true;
}

struct FakeWebView : Object<FakeWebView, WebView, IID_WebView> {
    std::shared_ptr<View> view;
    int scripts = 0;

    ~FakeWebView() {
        if (view->webview == this) {
            view->webview = nullptr;
        }
    }

    static View &of(WebView *p) { return *self(p)->view; }

    static HRESULT STDMETHODCALLTYPE getSettings(WebView *p, Settings **out) {
        logCall("get_Settings");
        if (of(p).closed) {
            return closedState;
        }
        *out = new FakeSettings;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getSource(WebView *p, LPWSTR *out) {
        *out = coString(of(p).source);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE navigate(WebView *p, LPCWSTR uri) {
        const std::string url = narrow(uri);
        logCall("Navigate " + url);
        View &view = of(p);
        if (view.closed) {
            return closedState;
        }
        // The navigation is under way before the page hears of it: what the page does next
        // comes after its completion.
        const bool allowed = startNavigation(self(p)->view, url, false);
        emit({{"event", "navigate"}, {"url", url}});
        if (!allowed) {
            emit({{"event", "navigation"}, {"uri", url}, {"allowed", false}});
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE addStarting(WebView *p, NavigationStartingHandler *h,
                                                 Token *token) {
        logCall("add_NavigationStarting");
        return of(p).navigations.add(h, token);
    }
    static HRESULT STDMETHODCALLTYPE removeStarting(WebView *p, Token token) {
        return of(p).navigations.remove(token);
    }
    static HRESULT STDMETHODCALLTYPE addCompleted(WebView *p, NavigationCompletedHandler *h,
                                                  Token *token) {
        logCall("add_NavigationCompleted");
        return of(p).completions.add(h, token);
    }
    static HRESULT STDMETHODCALLTYPE removeCompleted(WebView *p, Token token) {
        return of(p).completions.remove(token);
    }
    static HRESULT STDMETHODCALLTYPE addPermission(WebView *p, PermissionRequestedHandler *h,
                                                   Token *token) {
        logCall("add_PermissionRequested");
        return of(p).permissions.add(h, token);
    }
    static HRESULT STDMETHODCALLTYPE removePermission(WebView *p, Token token) {
        return of(p).permissions.remove(token);
    }
    static HRESULT STDMETHODCALLTYPE addFailure(WebView *p, ProcessFailedHandler *h, Token *token) {
        logCall("add_ProcessFailed");
        return of(p).failures.add(h, token);
    }
    static HRESULT STDMETHODCALLTYPE removeFailure(WebView *p, Token token) {
        return of(p).failures.remove(token);
    }
    static HRESULT STDMETHODCALLTYPE addScript(WebView *p, LPCWSTR script,
                                               AddScriptCompletedHandler *handler) {
        logCall("AddScriptToExecuteOnDocumentCreated");
        if (of(p).closed) {
            return closedState;
        }
        writeLine(scriptEvent(narrow(script)));
        handler->table->AddRef(handler);
        const std::wstring id = L"script-" + std::to_wstring(++self(p)->scripts);
        later([handler, id] {
            invoke(handler, S_OK, id.c_str());
            handler->table->Release(handler);
        });
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE reload(WebView *p) {
        logCall("Reload");
        if (of(p).closed) {
            return closedState;
        }
        emit({{"event", "reload"}});
        const std::string url = of(p).url.empty() ? "about:blank" : of(p).url;
        if (!startNavigation(self(p)->view, url, false)) {
            emit({{"event", "navigation"}, {"uri", url}, {"allowed", false}});
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE postJson(WebView *p, LPCWSTR message) {
        logCall("PostWebMessageAsJson");
        if (of(p).closed) {
            return closedState;
        }
        const json reply = json::parse(narrow(message), nullptr, false);
        if (!reply.is_object() || !reply.contains("id")) {
            emit({{"event", "pageError"}, {"text", "a message the glue cannot read"}});
            return S_OK;
        }
        json ev{{"event", "reply"}, {"call", reply["id"]}};
        for (const char *key : {"value", "error"}) {
            if (reply.contains(key)) {
                ev[key] = reply[key];
            }
        }
        // The document shown drew another token: its glue drops the answer.
        if (reply.value("token", std::string()) != of(p).token) {
            ev["ignored"] = true;
        }
        emit(ev);
        const int failAfter = std::atoi(variable(L"FAKE_WEBVIEW2_FAIL_AFTER").c_str());
        if (++answers == failAfter) {
            later([] { failProcess(BrowserProcessExited); });
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE addMessages(WebView *p, WebMessageReceivedHandler *h,
                                                 Token *token) {
        logCall("add_WebMessageReceived");
        return of(p).messages.add(h, token);
    }
    static HRESULT STDMETHODCALLTYPE removeMessages(WebView *p, Token token) {
        return of(p).messages.remove(token);
    }
    static HRESULT STDMETHODCALLTYPE addNewWindow(WebView *p, NewWindowRequestedHandler *h,
                                                  Token *token) {
        logCall("add_NewWindowRequested");
        return of(p).newWindows.add(h, token);
    }
    static HRESULT STDMETHODCALLTYPE removeNewWindow(WebView *p, Token token) {
        return of(p).newWindows.remove(token);
    }

    static constexpr WebViewTable vtable{
        .QueryInterface = &query,
        .AddRef = &addRef,
        .Release = &release,
        .get_Settings = &getSettings,
        .get_Source = &getSource,
        .Navigate = &navigate,
        .add_NavigationStarting = &addStarting,
        .remove_NavigationStarting = &removeStarting,
        .add_NavigationCompleted = &addCompleted,
        .remove_NavigationCompleted = &removeCompleted,
        .add_PermissionRequested = &addPermission,
        .remove_PermissionRequested = &removePermission,
        .add_ProcessFailed = &addFailure,
        .remove_ProcessFailed = &removeFailure,
        .AddScriptToExecuteOnDocumentCreated = &addScript,
        .Reload = &reload,
        .PostWebMessageAsJson = &postJson,
        .add_WebMessageReceived = &addMessages,
        .remove_WebMessageReceived = &removeMessages,
        .add_NewWindowRequested = &addNewWindow,
        .remove_NewWindowRequested = &removeNewWindow,
    };
};

struct FakeController2 : Object<FakeController2, Controller2, IID_Controller2> {
    static HRESULT STDMETHODCALLTYPE putBackground(Controller2 *, Color color) {
        logCall("put_DefaultBackgroundColor " + std::to_string(color.A) + "," +
                std::to_string(color.R) + "," + std::to_string(color.G) + "," +
                std::to_string(color.B));
        return S_OK;
    }
    static constexpr Controller2Table vtable{.QueryInterface = &query,
                                             .AddRef = &addRef,
                                             .Release = &release,
                                             .put_DefaultBackgroundColor = &putBackground};
};

struct FakeController : Object<FakeController, Controller, IID_Controller> {
    std::shared_ptr<View> view;
    FakeWebView *webview = nullptr; // owned: one reference

    ~FakeController() { webview->table->Release(webview); }

    static HRESULT STDMETHODCALLTYPE queryController(Controller *p, const GUID &asked, void **out) {
        if (asked == IID_Controller2) {
            *out = static_cast<Controller2 *>(new FakeController2);
            return S_OK;
        }
        return query(p, asked, out);
    }

    static View &of(Controller *p) { return *self(p)->view; }

    static HRESULT STDMETHODCALLTYPE putVisible(Controller *, BOOL visible) {
        logCall("put_IsVisible " + std::to_string(visible));
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putBounds(Controller *, RECT bounds) {
        logCall("put_Bounds " + std::to_string(bounds.right - bounds.left) + "x" +
                std::to_string(bounds.bottom - bounds.top));
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE moveFocus(Controller *, MoveFocusReason) {
        logCall("MoveFocus");
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE notifyMoved(Controller *) {
        ++moveNotices;
        logCall("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE close(Controller *p) {
        View &view = of(p);
        logCall(IsWindow(view.parent) ? "Close" : "Close after the window was destroyed");
        view.closed = true;
        view.releaseHandlers();
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getWebView(Controller *p, WebView **out) {
        logCall("get_CoreWebView2");
        *out = self(p)->webview;
        (*out)->table->AddRef(*out);
        return S_OK;
    }
    static constexpr ControllerTable vtable{.QueryInterface = &queryController,
                                            .AddRef = &addRef,
                                            .Release = &release,
                                            .put_IsVisible = &putVisible,
                                            .put_Bounds = &putBounds,
                                            .MoveFocus = &moveFocus,
                                            .NotifyParentWindowPositionChanged = &notifyMoved,
                                            .Close = &close,
                                            .get_CoreWebView2 = &getWebView};
};

// The codes listed (hex, comma-separated) in a variable.
std::deque<HRESULT> codesIn(const wchar_t *name) {
    std::deque<HRESULT> codes;
    const std::string list = variable(name);
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        codes.push_back(static_cast<HRESULT>(std::stoul(list.substr(at, comma - at), nullptr, 16)));
        at = comma + 1;
    }
    return codes;
}

// The codes the next controller requests fail with.
std::deque<HRESULT> &pendingControllerFailures() {
    static std::deque<HRESULT> failures = codesIn(L"FAKE_WEBVIEW2_CONTROLLER_FAILURES");
    return failures;
}

std::deque<HRESULT> &pendingEnvironmentFailures() {
    static std::deque<HRESULT> failures = codesIn(L"FAKE_WEBVIEW2_ENVIRONMENT_FAILURES");
    return failures;
}

struct FakeEnvironment : Object<FakeEnvironment, Environment, IID_Environment> {
    std::string dataFolder;
    std::string arguments;

    static HRESULT STDMETHODCALLTYPE createController(Environment *p, HWND parent,
                                                      ControllerCompletedHandler *handler) {
        logCall("CreateCoreWebView2Controller");
        if (!IsWindow(parent)) {
            return E_INVALIDARG;
        }
        static int requests = 0;
        if (++requests == std::atoi(variable(L"FAKE_WEBVIEW2_CLOSE_ON_CONTROLLER").c_str())) {
            PostMessageW(parent, WM_CLOSE, 0, 0);
        }
        if (requests == std::atoi(variable(L"FAKE_WEBVIEW2_ACTIVATE_ON_CONTROLLER").c_str())) {
            later([parent] {
                SetFocus(nullptr);
                SendMessageW(parent, WM_ACTIVATE, WA_ACTIVE, 0);
                emit({{"event", "activated"},
                      {"focus", GetFocus() == parent ? "window" : "nothing"}});
            });
        }
        handler->table->AddRef(handler);
        auto view = std::make_shared<View>();
        view->parent = parent;
        view->dataFolder = self(p)->dataFolder;
        view->arguments = self(p)->arguments;
        later([handler, view] {
            if (!IsWindow(view->parent)) {
                logCall("CreateCoreWebView2Controller: the window is gone");
                invoke(handler, E_ABORT, static_cast<Controller *>(nullptr));
                handler->table->Release(handler);
                return;
            }
            auto &failures = pendingControllerFailures();
            if (!failures.empty()) {
                const HRESULT code = failures.front();
                failures.pop_front();
                invoke(handler, code, static_cast<Controller *>(nullptr));
                handler->table->Release(handler);
                return;
            }
            auto *controller = new FakeController;
            controller->view = view;
            controller->webview = new FakeWebView;
            controller->webview->view = view;
            view->webview = controller->webview;
            current = view;
            wchar_t title[256] = {};
            GetWindowTextW(view->parent, title, 256);
            emit({{"event", "created"},
                  {"title", narrow(title)},
                  {"dataFolder", view->dataFolder},
                  {"browserArguments", view->arguments}});
            invoke(handler, S_OK, static_cast<Controller *>(controller));
            controller->table->Release(controller);
            handler->table->Release(handler);
        });
        return S_OK;
    }
    static constexpr EnvironmentTable vtable{&query, &addRef, &release, &createController};
};

template <class Getter> std::string readOption(EnvironmentOptions *options, Getter get) {
    LPWSTR value = nullptr;
    if (!options || FAILED((options->table->*get)(options, &value))) {
        return {};
    }
    std::string copy = narrow(value);
    CoTaskMemFree(value);
    return copy;
}

// ---- what the page does

// The page function the page's calls go to: the one the host bound last.
std::string boundName = "__rkfsCall";

// A start-up script as an event: the page glue of a bound function becomes a bind event naming
// the function (the glue script ends by calling the glue with the name) and carrying the script,
// so that tests can run the very bytes the host injects; any other script an init event.
std::string scriptEvent(const std::string &script) {
    const std::size_t call = script.rfind(")(");
    if (script.find("__reelkeepGlue") != std::string::npos && call != std::string::npos &&
        script.ends_with(");")) {
        const json name =
            json::parse(script.substr(call + 2, script.size() - call - 4), nullptr, false);
        if (name.is_string()) {
            boundName = name;
            return json{{"event", "bind"}, {"name", name}, {"script", script}}.dump(
                -1, ' ', false, json::error_handler_t::replace);
        }
    }
    return json{{"event", "init"}, {"script", script}}.dump(-1, ' ', false,
                                                            json::error_handler_t::replace);
}

// The page posts message from the document at source (the page itself when empty).
void deliver(const json &message, const std::string &source) {
    whenPageOpen([message, source] { post(message, source); });
}

// Raises message on the open page, as sent from source.
void post(const json &message, const std::string &source) {
    auto *args = new MessageArgs;
    args->source = source.empty() ? current->source : source;
    json call = message;
    call["token"] = current->token;
    args->message = call.dump(-1, ' ', false, json::error_handler_t::replace);
    auto view = current;
    view->messages.raise(view->webview, static_cast<WebMessageReceivedArgs *>(args));
    args->table->Release(args);
}

// A process of the browser fails. When it is the browser process, the web view is closed for
// good, as the runtime does it.
void failProcess(ProcessFailedKind kind) {
    if (!current || current->closed) {
        return;
    }
    logCall("ProcessFailed " + std::to_string(kind));
    emit({{"event", "processFailed"}, {"kind", kind}});
    auto view = current;
    auto *args = new FailureArgs;
    args->kind = kind;
    view->failures.raise(view->webview, static_cast<ProcessFailedArgs *>(args));
    args->table->Release(args);
    if (kind == BrowserProcessExited) {
        view->closed = true;
        view->releaseHandlers();
    }
}

void askNewWindow(const std::string &uri, bool user) {
    if (!current || current->closed) {
        return;
    }
    auto view = current;
    auto *args = new NewWindowArgs;
    args->uri = uri;
    args->user = user ? TRUE : FALSE;
    view->newWindows.raise(view->webview, static_cast<NewWindowRequestedArgs *>(args));
    const bool opened = !args->handled || args->window;
    logCall(std::string("NewWindowRequested ") + (opened ? "opened" : "refused"));
    emit({{"event", "newWindow"}, {"uri", uri}, {"opened", opened}});
    args->table->Release(args);
}

// What the runtime names as the origin of content at url. A file's names no folder, and is
// opaque unless the browser lets files read files; a blob's is that of the content that made it;
// data:, about:blank and the like have the opaque origin.
std::string originOf(const std::string &url) {
    if (_strnicmp(url.c_str(), "blob:", 5) == 0) {
        return originOf(url.substr(5));
    }
    if (_strnicmp(url.c_str(), "file:", 5) == 0) {
        const bool filesReadFiles =
            current &&
            current->arguments.find("--allow-file-access-from-files") != std::string::npos;
        return filesReadFiles ? "file://" : "null";
    }
    const std::size_t host = url.find("://");
    if (host == std::string::npos) {
        return "null";
    }
    return url.substr(0, url.find('/', host + 3));
}

void navigateFromPage(const std::string &uri, bool user) {
    if (!pageOpen()) {
        return;
    }
    const bool allowed = startNavigation(current, uri, user);
    emit({{"event", "navigation"}, {"uri", uri}, {"allowed", allowed}});
}

void askClipboard(const std::string &uri) {
    if (!current || current->closed) {
        return;
    }
    auto view = current;
    auto *args = new PermissionArgs;
    args->uri = originOf(uri);
    view->permissions.raise(view->webview, static_cast<PermissionRequestedArgs *>(args));
    emit({{"event", "permission"},
          {"uri", uri},
          {"kind", static_cast<int>(PermissionClipboardRead)},
          {"state", static_cast<int>(args->state)}});
    args->table->Release(args);
}

void closeWindow() {
    whenPageOpen([] { PostMessageW(current->parent, WM_CLOSE, 0, 0); });
}

void moveWindow() {
    if (!current) {
        return;
    }
    RECT r{};
    GetWindowRect(current->parent, &r);
    const int before = moveNotices;
    SetWindowPos(current->parent, nullptr, r.left + 10, r.top + 10, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    emit({{"event", "moved"}, {"notified", moveNotices - before}});
}

void showWindow(const std::string &how) {
    if (!current) {
        return;
    }
    std::size_t before = 0;
    {
        std::lock_guard lock(logLock);
        before = logText.size();
    }
    ShowWindow(current->parent, how == "minimize"   ? SW_MINIMIZE
                                : how == "maximize" ? SW_MAXIMIZE
                                                    : SW_RESTORE);
    RECT client{};
    GetClientRect(current->parent, &client);
    std::string since;
    {
        std::lock_guard lock(logLock);
        since = logText.substr(before);
    }
    json calls = json::array();
    std::size_t start = 0;
    for (std::size_t end; (end = since.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = since.substr(start, end - start);
        if (line.starts_with("put_IsVisible ") || line.starts_with("put_Bounds ")) {
            calls.push_back(line);
        }
    }
    emit({{"event", "shown"},
          {"client", std::to_string(client.right - client.left) + "x" +
                         std::to_string(client.bottom - client.top)},
          {"calls", calls}});
}

void refuse(const std::string &problem) {
    emit({{"event", "protocolError"}, {"text", problem}});
}

// Acts on one line of the page's protocol, within the host's message loop.
void take(const std::string &line) {
    const json parsed = json::parse(line, nullptr, false);
    if (!parsed.is_object() || parsed.empty()) {
        refuse("not a JSON object");
        return;
    }
    const std::string key = parsed.begin().key();
    if (parsed.contains("call") && parsed["call"].is_array() &&
        (parsed.size() == 1 ||
         (parsed.size() == 2 && parsed.contains("source") && parsed["source"].is_string()))) {
        const json message{{"id", ++callCount}, {"name", boundName}, {"args", parsed["call"]}};
        deliver(message, parsed.value("source", std::string()));
    } else if (key == "calls" && parsed.size() == 1 && parsed[key].is_array() &&
               std::ranges::all_of(parsed[key], [](const json &args) { return args.is_array(); })) {
        for (const json &args : parsed[key]) {
            deliver({{"id", ++callCount}, {"name", boundName}, {"args", args}}, "");
        }
    } else if (const auto user = parsed.find("user");
               parsed.size() == 2 && user != parsed.end() && user->is_boolean() &&
               (key == "navigate" || key == "newWindow") && parsed[key].is_string()) {
        (key == "navigate" ? navigateFromPage : askNewWindow)(parsed[key], *user);
    } else if (parsed.size() != 1) {
        refuse("expected exactly one of call, answer or close");
    } else if (key == "close" && parsed[key] == true) {
        closeWindow();
    } else if (key == "answer") {
        refuse("no question is open: Reelkeep.exe asks in real dialogs");
    } else if ((key == "newWindow" || key == "navigate") && parsed[key].is_string()) {
        (key == "navigate" ? navigateFromPage : askNewWindow)(parsed[key], true);
    } else if (key == "permission" && parsed[key].is_string()) {
        askClipboard(parsed[key]);
    } else if (key == "move" && parsed[key] == true) {
        moveWindow();
    } else if (key == "show" && (parsed[key] == "minimize" || parsed[key] == "maximize" ||
                                 parsed[key] == "restore")) {
        showWindow(parsed[key]);
    } else if (key == "fail" && parsed[key].is_string()) {
        const std::string kind = parsed[key];
        failProcess(kind == "render"         ? RenderProcessExited
                    : kind == "unresponsive" ? RenderProcessUnresponsive
                                             : BrowserProcessExited);
    } else {
        refuse("expected a call array, an answer or close true");
    }
}

// Reads the page's lines from standard input and hands each to the message loop.
void readPage() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        for (std::size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, feed);
            pending.erase(0, feed + 1);
            if (line.ends_with('\r')) {
                line.pop_back();
            }
            later([line] { take(line); });
        }
    }
    later(closeWindow);
}

void startPage() {
    static bool started = false;
    if (!started && onStdio()) {
        started = true;
        std::thread(readPage).detach();
    }
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, std::int32_t, LPCWSTR dataFolder,
                                                EnvironmentOptions *options,
                                                EnvironmentCompletedHandler *handler) {
    logCall("CreateWebViewEnvironmentWithOptionsInternal");
    makePostWindow();
    startPage();
    auto *environment = new FakeEnvironment;
    environment->dataFolder = narrow(dataFolder);
    environment->arguments =
        readOption(options, &EnvironmentOptionsTable::get_AdditionalBrowserArguments);
    handler->table->AddRef(handler);
    later([handler, environment] {
        if (auto &failures = pendingEnvironmentFailures(); !failures.empty()) {
            const HRESULT code = failures.front();
            failures.pop_front();
            invoke(handler, code, static_cast<Environment *>(nullptr));
            environment->table->Release(environment);
            handler->table->Release(handler);
            return;
        }
        invoke(handler, S_OK, static_cast<Environment *>(environment));
        environment->table->Release(environment);
        handler->table->Release(handler);
    });
    return S_OK;
}

extern "C" __declspec(dllexport) const char *standInLog() {
    std::lock_guard lock(logLock);
    static std::string copy;
    copy = logText;
    return copy.c_str();
}

extern "C" __declspec(dllexport) int standInReentries() {
    return reentries;
}

extern "C" __declspec(dllexport) int standInLive() {
    return liveObjects;
}

extern "C" __declspec(dllexport) void standInSend(const char *line) {
    later([text = std::string(line)] { take(text); });
}

extern "C" __declspec(dllexport) void standInReset() {
    std::lock_guard lock(logLock);
    logText.clear();
}

// The page's last line: whether every object of ours was released and no handler was re-entered.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH && onStdio()) {
        writeLine(R"({"event":"exit","live":)" + std::to_string(liveObjects.load()) +
                  R"(,"reentered":)" + std::to_string(reentries.load()) + "}");
    }
    return TRUE;
}
