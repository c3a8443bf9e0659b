#include "host/webview2_loader.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <objbase.h>

namespace webview2 {
namespace {

constexpr char createExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

// The oldest runtime this host calls interfaces of, told to the runtime.
constexpr wchar_t targetVersion[] = L"86.0.616.0";

// The runtime's creation export: (always true, 0 for an installed runtime, data folder,
// options object, completion handler).
using createFn = HRESULT(STDMETHODCALLTYPE *)(bool, std::int32_t, LPCWSTR, void *,
                                              EnvironmentCompletedHandler *);

// The environment options the runtime reads back once: our extra browser arguments and the
// oldest runtime we were written for.
class browserOptions final
    : public comObject<browserOptions, EnvironmentOptions, IID_EnvironmentOptions> {
public:
    static comRef<EnvironmentOptions> make(std::wstring arguments) {
        return comRef<EnvironmentOptions>::adopt(new browserOptions(std::move(arguments)));
    }

private:
    explicit browserOptions(std::wstring arguments)
        : arguments_(std::move(arguments)), target_(targetVersion) {
        table = &vtable;
    }

    // The runtime frees what a getter hands out.
    static HRESULT copyOut(const std::wstring &value, LPWSTR *out) {
        if (!out) {
            return E_POINTER;
        }
        const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*out) {
            return E_OUTOFMEMORY;
        }
        std::copy(value.c_str(), value.c_str() + value.size() + 1, *out);
        return S_OK;
    }
    // An option never set is answered as no text at all, as the platform's own options do.
    static HRESULT copyOut(const std::optional<std::wstring> &value, LPWSTR *out) {
        if (!value) {
            if (!out) {
                return E_POINTER;
            }
            *out = nullptr;
            return S_OK;
        }
        return copyOut(*value, out);
    }
    static HRESULT copyIn(std::optional<std::wstring> &field, LPCWSTR value) noexcept {
        try {
            field = value ? std::optional<std::wstring>(value) : std::nullopt;
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    static HRESULT copyIn(std::wstring &field, LPCWSTR value) noexcept {
        try {
            field = value ? value : L"";
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    static HRESULT STDMETHODCALLTYPE getArguments(EnvironmentOptions *p, LPWSTR *out) {
        return copyOut(self(p)->arguments_, out);
    }
    static HRESULT STDMETHODCALLTYPE putArguments(EnvironmentOptions *p, LPCWSTR value) {
        return copyIn(self(p)->arguments_, value);
    }
    static HRESULT STDMETHODCALLTYPE getLanguage(EnvironmentOptions *p, LPWSTR *out) {
        return copyOut(self(p)->language_, out);
    }
    static HRESULT STDMETHODCALLTYPE putLanguage(EnvironmentOptions *p, LPCWSTR value) {
        return copyIn(self(p)->language_, value);
    }
    static HRESULT STDMETHODCALLTYPE getTarget(EnvironmentOptions *p, LPWSTR *out) {
        return copyOut(self(p)->target_, out);
    }
    static HRESULT STDMETHODCALLTYPE putTarget(EnvironmentOptions *p, LPCWSTR value) {
        return copyIn(self(p)->target_, value);
    }
    static HRESULT STDMETHODCALLTYPE getSingleSignOn(EnvironmentOptions *p, BOOL *allow) {
        if (!allow) {
            return E_POINTER;
        }
        *allow = self(p)->singleSignOn_;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putSingleSignOn(EnvironmentOptions *p, BOOL allow) {
        self(p)->singleSignOn_ = allow;
        return S_OK;
    }

    static constexpr EnvironmentOptionsTable vtable{
        &query,       &addRef,    &release,   &getArguments,    &putArguments,   &getLanguage,
        &putLanguage, &getTarget, &putTarget, &getSingleSignOn, &putSingleSignOn};

    std::wstring arguments_;
    std::optional<std::wstring> language_;
    std::wstring target_;
    BOOL singleSignOn_ = FALSE;
};

// What a creation callback delivers. Shared with the callback, which the runtime may still hold
// after we stopped waiting.
template <class I> struct creationOutcome {
    bool done = false;
    HRESULT code = E_FAIL;
    comRef<I> result;

    creation<I> take() {
        if (!result) {
            return std::unexpected(FAILED(code) ? code : E_POINTER);
        }
        return std::move(result);
    }
};

// The runtime's creation export from dll; the DLL stays loaded for the process's life. The DLLs
// it needs come from its own folder and the system folder, never from the program's folder
// (in the pocket edition the library, which the page writes to). dll must be absolute.
createFn loadRuntime(const std::wstring &dll) {
    const HMODULE module = LoadLibraryExW(
        dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        return nullptr;
    }
    return reinterpret_cast<createFn>(
        reinterpret_cast<void *>(GetProcAddress(module, createExport)));
}

} // namespace

bool pumpUntil(const std::function<bool()> &done) {
    while (!done()) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Leave the quit request for the loop that owns it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got == -1) {
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

creation<Environment> createEnvironment(const std::wstring &dll, const std::wstring &dataFolder,
                                        const std::wstring &browserArguments, runtimeKind kind) {
    const createFn create = loadRuntime(dll);
    if (!create) {
        return std::unexpected(HRESULT_FROM_WIN32(GetLastError()));
    }
    auto outcome = std::make_shared<creationOutcome<Environment>>();
    auto handler = EnvironmentCompleted::make([outcome](HRESULT code, Environment *environment) {
        outcome->code = code;
        if (SUCCEEDED(code) && environment) {
            outcome->code = environment->table->QueryInterface(
                environment, IID_Environment, reinterpret_cast<void **>(outcome->result.out()));
        }
        outcome->done = true;
        return S_OK;
    });
    auto options = browserOptions::make(browserArguments);
    if (const HRESULT code = create(true, kind, dataFolder.c_str(), options.get(), handler.get());
        FAILED(code)) {
        return std::unexpected(code);
    }
    if (!pumpUntil([&] { return outcome->done; })) {
        return std::unexpected(E_ABORT);
    }
    return outcome->take();
}

creation<Controller> createController(Environment *environment, HWND parent) {
    auto outcome = std::make_shared<creationOutcome<Controller>>();
    auto handler = ControllerCompleted::make([outcome](HRESULT code, Controller *controller) {
        outcome->code = code;
        if (SUCCEEDED(code) && controller) {
            outcome->result = comRef<Controller>::share(controller);
        }
        outcome->done = true;
        return S_OK;
    });
    if (const HRESULT code =
            environment->table->CreateCoreWebView2Controller(environment, parent, handler.get());
        FAILED(code)) {
        return std::unexpected(code);
    }
    if (!pumpUntil([&] { return outcome->done; })) {
        return std::unexpected(E_ABORT);
    }
    return outcome->take();
}

} // namespace webview2
