#include "host/webview2_overrides.h"

#include "platform/environment.h"
#include "platform/text.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <objbase.h>
#include <shobjidl.h>

namespace webview2 {
namespace {

constexpr wchar_t policyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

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

} // namespace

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

} // namespace webview2
