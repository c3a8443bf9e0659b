/*
 * Reads text values from the registry, among them the machine identifier. The registry calls are
 * looked up in advapi32.dll when first used, and a failed lookup becomes an ordinary error status.
 * So registryText has one answer for every failure, nullopt, which machineID turns into an empty
 * string.
 */
#include "platform/machine.h"

#include "platform/detail/machine.h"
#include "platform/handle.h"
#include "platform/sysdll.h"
#include "platform/text.h"

#include <optional>
#include <string_view>
#include <vector>

namespace {

// Asks for the 64-bit view of the registry, so a 32-bit build would read the same keys as a 64-bit
// one.
constexpr REGSAM queryAccess = KEY_QUERY_VALUE | KEY_WOW64_64KEY;
static_assert(queryAccess == 0x101);

LSTATUS regOpenKeyEx(HKEY root, LPCWSTR key, HKEY *opened) {
    using fn = LSTATUS(WINAPI *)(HKEY, LPCWSTR, DWORD, REGSAM, HKEY *);
    static const auto call = sysdll::function<fn>(L"advapi32.dll", "RegOpenKeyExW");
    return call != nullptr ? call(root, key, 0, queryAccess, opened) : ERROR_PROC_NOT_FOUND;
}

LSTATUS regQueryValueEx(HKEY key, LPCWSTR value, DWORD *type, BYTE *data, DWORD *size) {
    using fn = LSTATUS(WINAPI *)(HKEY, LPCWSTR, DWORD *, DWORD *, BYTE *, DWORD *);
    static const auto call = sysdll::function<fn>(L"advapi32.dll", "RegQueryValueExW");
    return call != nullptr ? call(key, value, nullptr, type, data, size) : ERROR_PROC_NOT_FOUND;
}

bool isText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// A stored string need not end with a NUL, and may hold more after one: the text is what
// comes before the first NUL, within the size Windows reports.
std::string textOf(const std::vector<wchar_t> &data, DWORD bytes) {
    // Windows counts bytes; dividing drops an odd last one. Without a NUL, find gives npos and
    // substr keeps the whole text.
    std::wstring_view stored(data.data(), bytes / sizeof(wchar_t));
    return text::narrow(stored.substr(0, stored.find(L'\0')));
}

// The value may grow between asking for its size and reading it; then the read is repeated.
std::optional<std::string> readText(const ownedKey &key, const std::wstring &value) {
    for (;;) {
        DWORD type = 0;
        DWORD bytes = 0;
        if (regQueryValueEx(key.get(), value.c_str(), &type, nullptr, &bytes) != ERROR_SUCCESS ||
            !isText(type)) {
            return std::nullopt;
        }
        // The extra element keeps the buffer from being empty, since a null data pointer would ask
        // for the size again instead of the value. With 74 bytes reported, 38 elements are offered
        // as 76 bytes.
        std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status = regQueryValueEx(key.get(), value.c_str(), &type,
                                               reinterpret_cast<BYTE *>(data.data()), &bytes);
        if (status == ERROR_MORE_DATA) {
            continue;
        }
        // The type is checked again because the value may have been replaced since its size was
        // asked.
        if (status != ERROR_SUCCESS || !isText(type)) {
            return std::nullopt;
        }
        return textOf(data, bytes);
    }
}

} // namespace

std::optional<std::string> registryText(HKEY root, const std::wstring &key,
                                        const std::wstring &value) {
    ownedKey opened;
    if (regOpenKeyEx(root, key.c_str(), opened.receive()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return readText(opened, value);
}

std::string machineID() {
    return registryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid")
        .value_or("");
}
