#include "host/webview2_loader.h"

#include "host/detail/webview2_loader.h"
#include "platform/environment.h"
#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include <objbase.h>
#include <shobjidl.h>

namespace webview2 {
namespace {

// The updater's client ids: the Evergreen runtime, then the preview channels of the browser,
// which carry a runtime too.
struct channelClient {
    releaseChannel channel;
    const wchar_t *client;
};
constexpr channelClient channelClients[] = {
    {stableChannel, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {betaChannel, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {devChannel, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {canaryChannel, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"}};
constexpr wchar_t clientStateKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr wchar_t clientsKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\";
constexpr wchar_t runtimeDll[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t policyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr char createExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

// Older runtimes lack interfaces this host calls.
constexpr runtimeVersion minimumVersion{86, 0, 616, 0};
constexpr wchar_t targetVersion[] = L"86.0.616.0";

// The runtime's creation export: (always true, 0 for an installed runtime, data folder,
// options object, completion handler).
using createFn = HRESULT(STDMETHODCALLTYPE *)(bool, std::int32_t, LPCWSTR, void *,
                                              EnvironmentCompletedHandler *);

std::optional<std::wstring> readString(const registryRoot &root, const std::wstring &subkey,
                                       const wchar_t *value) {
    ownedKey key;
    if (RegOpenKeyExW(root.key, subkey.c_str(), 0, KEY_QUERY_VALUE | root.view, key.receive()) !=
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

// The names a policy value is looked for under, in order: the program's application user model
// id, its file name, then every program, which a policy for the data folder never names.
std::vector<std::wstring> policyNames(const wchar_t *setting, const std::wstring &exeName,
                                      const std::wstring &appUserModelId) {
    std::vector<std::wstring> names;
    if (!appUserModelId.empty()) {
        names.push_back(appUserModelId);
    }
    names.push_back(exeName);
    if (std::wstring_view(setting) != L"UserDataFolder") {
        names.emplace_back(L"*");
    }
    return names;
}

// A policy's value for this program, read as text (a number set as one is read as its digits).
std::optional<std::wstring> readPolicy(const registryRoot &root, const wchar_t *setting,
                                       const std::vector<std::wstring> &names) {
    const std::wstring subkey = policyKey + std::wstring(setting);
    for (const std::wstring &name : names) {
        if (auto text = readString(root, subkey, name.c_str())) {
            return text;
        }
        DWORD number = 0;
        DWORD size = sizeof number;
        if (RegGetValueW(root.key, subkey.c_str(), name.c_str(),
                         RRF_RT_REG_DWORD |
                             (root.view & KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : 0),
                         nullptr, &number, &size) == ERROR_SUCCESS) {
            return std::to_wstring(number);
        }
    }
    return std::nullopt;
}

// Where this program's overrides are read from: the policy roots and the names it goes by.
struct overrideSource {
    const std::vector<registryRoot> &policies;
    const std::wstring &exeName;
    const std::wstring &appUserModelId;

    std::optional<std::wstring> policy(const wchar_t *setting) const {
        const std::vector<std::wstring> names = policyNames(setting, exeName, appUserModelId);
        for (const registryRoot &root : policies) {
            if (auto value = readPolicy(root, setting, names)) {
                return value;
            }
        }
        return std::nullopt;
    }

    // The variable when it is set; the policy is read only when it is not.
    std::optional<std::wstring> setting(const char *variable, const wchar_t *setting) const {
        if (std::string value = environment(variable); !value.empty()) {
            return text::widen(value);
        }
        return policy(setting);
    }
};

// A set of channels as the platform writes it: channel numbers (0 the runtime, 1 beta, 2 dev,
// 3 canary) separated by commas, in any order. A list naming none of them narrows nothing.
unsigned channelSet(const std::wstring &list) {
    unsigned set = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(L',', start);
        if (end == std::wstring::npos) {
            end = list.size();
        }
        std::wstring item = list.substr(start, end - start);
        std::erase(item, L' ');
        if (item.size() == 1 && item[0] >= L'0' && item[0] <= L'3') {
            set |= 1u << (item[0] - L'0');
        }
        start = end + 1;
    }
    return set == 0 ? everyChannel : set;
}

// The application user model id this process set for itself, or nothing.
std::wstring processAppUserModelId() {
    PWSTR id = nullptr;
    std::wstring found;
    if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&id)) && id) {
        found = id;
    }
    CoTaskMemFree(id);
    return found;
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
std::vector<std::wstring> versionFolders(const registryRoot &root, const wchar_t *client) {
    std::vector<std::wstring> folders;
    const auto current = readString(root, clientStateKey + std::wstring(client), L"EBWebView");
    if (!current || current->empty()) {
        return folders;
    }
    folders.push_back(*current);
    if (const auto installed = readString(root, clientsKey + std::wstring(client), L"pv");
        installed) {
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

// The newest runtime one channel has in one root.
std::optional<std::wstring> newestIn(const registryRoot &root, const wchar_t *client) {
    std::optional<std::wstring> best;
    runtimeVersion bestVersion{};
    for (const std::wstring &folder : versionFolders(root, client)) {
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
    return best;
}

} // namespace

std::vector<registryRoot> installRoots() {
    return {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
}

std::vector<registryRoot> policyRoots() {
    return {{HKEY_LOCAL_MACHINE, 0}, {HKEY_CURRENT_USER, 0}};
}

runtimeOverrides readOverrides(const std::vector<registryRoot> &policies,
                               const std::wstring &exeName) {
    return readOverrides(policies, exeName, processAppUserModelId());
}

runtimeOverrides readOverrides(const std::vector<registryRoot> &policies,
                               const std::wstring &exeName, const std::wstring &appUserModelId) {
    const overrideSource source{policies, exeName, appUserModelId};
    runtimeOverrides found;
    found.browserFolder =
        source.setting("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder")
            .value_or(L"");
    found.dataFolder = source.setting("WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder").value_or(L"");
    // The program hands its own arguments in the variable; policy's follow them.
    found.browserArguments = source.policy(L"AdditionalBrowserArguments").value_or(L"");
    // The older name of the search order counts only where the current one is not set.
    auto searchKind = source.setting("WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind");
    if (!searchKind) {
        searchKind =
            source.setting("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference");
    }
    found.reverseChannels = searchKind == L"1";
    if (const auto channels = source.setting("WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels")) {
        found.releaseChannels = channelSet(*channels);
    }
    return found;
}

std::optional<runtimeLocation> locateRuntime(const runtimeOverrides &overrides,
                                             const std::vector<registryRoot> &roots,
                                             const std::wstring &exeDir) {
    if (overrides.browserFolder.empty()) {
        const auto dll = findRuntime(roots, overrides.reverseChannels, overrides.releaseChannels);
        return dll ? std::optional(runtimeLocation{*dll, installedRuntime}) : std::nullopt;
    }
    std::string folder = text::narrow(overrides.browserFolder);
    if (!paths::isAbs(folder)) {
        folder = paths::join({text::narrow(exeDir), folder});
    }
    folder = paths::clean(folder);
    // The browser's own folders hold no fixed-version runtime; the platform refuses them too.
    std::string folded = folder + "\\";
    std::ranges::transform(folded, folded.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool browser = folded.find("\\edge\\application\\") != std::string::npos;
    std::wstring dll = text::widen(folder) + L"\\" + runtimeDll;
    if (browser || !isFile(dll)) {
        return std::nullopt;
    }
    return runtimeLocation{std::move(dll), fixedRuntime};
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

std::optional<std::wstring> findRuntime(const std::vector<registryRoot> &roots,
                                        bool reverseChannels, unsigned channels) {
    std::vector<channelClient> order(std::begin(channelClients), std::end(channelClients));
    if (reverseChannels) {
        std::ranges::reverse(order);
    }
    for (const channelClient &each : order) {
        if (!(channels & each.channel)) {
            continue;
        }
        for (const registryRoot &root : roots) {
            if (auto dll = newestIn(root, each.client)) {
                return dll;
            }
        }
    }
    return std::nullopt;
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
