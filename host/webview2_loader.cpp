#include "host/webview2_loader.h"

#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <memory>

namespace webview2 {
namespace {

// The Evergreen runtime's client id with the runtime's updater; preview channels are
// browsers, not the runtime.
constexpr wchar_t clientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t clientsKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t runtimeDll[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr char createExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

// Older runtimes lack interfaces this host calls.
constexpr runtimeVersion minimumVersion{86, 0, 616, 0};
constexpr wchar_t targetVersion[] = L"86.0.616.0";

// The runtime's creation export: (always true, 0 for an installed runtime, data folder,
// options object, completion handler).
using createFn = HRESULT(STDMETHODCALLTYPE *)(bool, std::int32_t, LPCWSTR, void *,
                                              EnvironmentCompletedHandler *);

std::optional<std::wstring> readString(const registryRoot &root, const wchar_t *subkey,
                                       const wchar_t *value) {
    ownedKey key;
    if (RegOpenKeyExW(root.key, subkey, 0, KEY_QUERY_VALUE | root.view, key.receive()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::wstring> result;
    DWORD size = 0;
    if (RegGetValueW(key.get(), nullptr, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (RegGetValueW(key.get(), nullptr, value, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) ==
            ERROR_SUCCESS) {
            buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
            result = std::move(buffer);
        }
    }
    return result;
}

bool isFile(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring lastElement(const std::wstring &folder) {
    return text::widen(paths::base(text::narrow(folder)));
}

std::wstring parentOf(const std::wstring &folder) {
    return text::widen(paths::dir(text::narrow(folder)));
}

// The version folders a root names: the updater's current one and, because the updater has
// been seen to leave that value on a half-removed old version, the installed version's folder
// beside it.
std::vector<std::wstring> versionFolders(const registryRoot &root) {
    std::vector<std::wstring> folders;
    const auto current = readString(root, clientStateKey, L"EBWebView");
    if (!current || current->empty()) {
        return folders;
    }
    folders.push_back(*current);
    if (const auto installed = readString(root, clientsKey, L"pv"); installed) {
        if (parseVersion(*installed)) {
            folders.push_back(parentOf(*current) + L"\\" + *installed);
        }
    }
    return folders;
}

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
    std::wstring language_;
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

std::vector<registryRoot> installRoots() {
    return {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
}

std::optional<runtimeVersion> parseVersion(const std::wstring &name) {
    runtimeVersion version{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i > 0) {
            if (at >= name.size() || name[at] != L'.') {
                return std::nullopt;
            }
            ++at;
        }
        const std::size_t start = at;
        unsigned long value = 0;
        while (at < name.size() && name[at] >= L'0' && name[at] <= L'9' && at - start < 9) {
            value = value * 10 + static_cast<unsigned long>(name[at] - L'0');
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
        version[i] = value;
    }
    if (at != name.size()) {
        return std::nullopt;
    }
    return version;
}

std::optional<std::wstring> findRuntime(const std::vector<registryRoot> &roots) {
    std::optional<std::wstring> best;
    runtimeVersion bestVersion{};
    for (const registryRoot &root : roots) {
        for (const std::wstring &folder : versionFolders(root)) {
            const auto version = parseVersion(lastElement(folder));
            // A relative folder would load whatever DLL the current folder holds.
            if (!paths::isAbs(text::narrow(folder)) || !version || *version < minimumVersion ||
                (best && *version <= bestVersion)) {
                continue;
            }
            const std::wstring dll =
                text::widen(paths::clean(text::narrow(folder))) + L"\\" + runtimeDll;
            if (isFile(dll)) {
                best = dll;
                bestVersion = *version;
            }
        }
    }
    return best;
}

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
                                        const std::wstring &browserArguments) {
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
    if (const HRESULT code = create(true, 0, dataFolder.c_str(), options.get(), handler.get());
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
