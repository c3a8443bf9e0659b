// Off-screen desktops for tests under Wine, which has no display here: a desktop drawn by Wine's
// null display driver holds real windows that can be created, sized and sent messages, while
// nobody sees them. Used by the unit tests and by the end-to-end tests' launcher.
#pragma once

#include <string>

#include <windows.h>

namespace offscreen {

// Opens desktop name, asking Wine's own explorer to draw it when it does not exist yet (the
// caller's folder may hold a stand-in under that name). The explorer started, if any, goes to
// *explorer: it outlives its caller unless the caller ends it. Nothing on failure.
inline HDESK openDesktop(const std::wstring &name, const std::wstring &logName, HANDLE *explorer) {
    if (HDESK desktop = OpenDesktopW(name.c_str(), 0, FALSE, GENERIC_ALL)) {
        return desktop;
    }
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(system) + L"\\explorer.exe\" /desktop=" + name + L",1280x800,null";
    // Explorer must not hold the caller's output open, or whoever reads that output waits for
    // explorer too. Wine hands a child the Unix files behind its standard handles, so those must
    // be real files (NUL has none).
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE output =
        CreateFileW((std::wstring(temp) + logName).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    *explorer = process.hProcess;
    // Explorer makes the desktop soon after it starts; one that ends first made none.
    for (int i = 0; i < 1000; ++i) {
        if (HDESK desktop = OpenDesktopW(name.c_str(), 0, FALSE, GENERIC_ALL)) {
            return desktop;
        }
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace offscreen
