// A WebView2 runtime registered for the Wine user as its per-user installer registers one: the
// version folder, holding EBWebView\x64\EmbeddedBrowserWebView.dll, under the stable channel's
// client state. The key is one per user, so whoever registers holds the tests' registration lock.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <windows.h>

namespace runtimeRegistration {

inline constexpr wchar_t clientStateKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\"
                                            L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Registers versionFolder as the user's runtime; false when the registry refuses.
inline bool add(const std::wstring &versionFolder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, clientStateKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS set = RegSetValueExW(
        key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE *>(versionFolder.c_str()),
        static_cast<DWORD>((versionFolder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// Leaves the user without a registered runtime.
inline void remove() {
    RegDeleteTreeW(HKEY_CURRENT_USER, clientStateKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, clientStateKey);
}

// The runtime DLL's place in a version folder.
inline std::wstring dllIn(const std::wstring &versionFolder) {
    return versionFolder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

} // namespace runtimeRegistration

// A stand-in runtime DLL copied into a version folder and registered there for as long as this
// lives.
class registeredRuntime {
public:
    registeredRuntime(const std::wstring &standIn, const std::wstring &versionFolder)
        : dll_(runtimeRegistration::dllIn(versionFolder)) {
        std::error_code failed;
        std::filesystem::create_directories(std::filesystem::path(dll_).parent_path(), failed);
        ok_ = !failed && CopyFileW(standIn.c_str(), dll_.c_str(), FALSE) &&
              runtimeRegistration::add(versionFolder);
    }
    ~registeredRuntime() { runtimeRegistration::remove(); }
    registeredRuntime(const registeredRuntime &) = delete;
    registeredRuntime &operator=(const registeredRuntime &) = delete;

    // Whether the DLL is in place and registered.
    bool ok() const { return ok_; }
    const std::wstring &dll() const { return dll_; }

private:
    std::wstring dll_;
    bool ok_ = false;
};
