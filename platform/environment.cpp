/*
 * Asks Windows for environment variables and the program's own path, enlarging the buffer until
 * the answer fits, and builds paths under AppData from the first.
 */
#include "platform/environment.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <windows.h>

std::string environment(std::string_view name) {
    const auto wideName = text::widenNoNul(name);
    if (!wideName) {
        return {};
    }
    std::wstring value;
    // The variable may change between the two calls; a value that grew is fetched again.
    for (DWORD size = 0;;) {
        // A short buffer returns the size needed with the NUL, a sufficient one the length without
        // it: "abc" gives 4 for size 0, then 3 for size 4. Unset gives 0.
        const DWORD needed = GetEnvironmentVariableW(wideName->c_str(), value.data(), size);
        if (needed < size || needed == 0) {
            value.resize(needed);
            return text::narrow(value);
        }
        size = needed;
        value.assign(size, L'\0');
    }
}

std::string executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            return {};
        }
        // A length equal to size means the path was cut off, so the buffer doubles, from 260 to
        // 520 and on.
        if (length < size) {
            buffer.resize(length);
            return text::narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string roamingFile(std::string_view name) {
    const std::string appData = environment("AppData");
    if (appData.empty()) {
        return "";
    }
    return paths::join({appData, "Reelkeep Desktop", name});
}
