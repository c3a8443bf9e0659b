/*
 * Asks RegGetValueW twice, first for the size and then for the text; a failure there or in opening
 * the key gives nullopt.
 */
#include "host/webview2_registry.h"

#include "platform/handle.h"

namespace webview2 {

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
            // The size counts the terminating null and the buffer has a character to spare, so the
            // text is cut at its first null. An empty value gives an empty string, not nullopt.
            buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
            result = std::move(buffer);
        }
    }
    return result;
}

} // namespace webview2
