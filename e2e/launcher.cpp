// Starts a program with an edited environment, for end-to-end tests: Wine sets APPDATA,
// LOCALAPPDATA, USERPROFILE and PATH from its own profile whatever the caller's environment
// says, so they can only be changed from inside.
//   launcher.exe [--desktop=NAME] [--runtime=FOLDER | --stand-in-runtime=DLL]
//       [--stand-in-file-operation=DLL] [NAME=VALUE | -NAME]... -- PROGRAM.exe [ARG]...
// NAME=VALUE sets a variable, -NAME removes it. --desktop starts the program on an off-screen
// desktop of that name, drawn by Wine's null display driver, so that its windows are real but
// nobody sees them; --runtime registers FOLDER as the user's WebView2 runtime (a version folder
// holding EBWebView\x64\EmbeddedBrowserWebView.dll) while the program runs, and
// --stand-in-runtime lays DLL out in a version folder of the launcher's own, under the temporary
// folder, and registers that until the program has ended; --stand-in-file-operation registers
// DLL as the shell's file operation object until the program has ended (see
// tests/support/registered_file_operation.h). The program gets
// the ARGs after its name, each after a blank and none quoted, and inherits the standard
// handles; the launcher waits for it and exits with its exit code.
#include "support/offscreen_desktop.h"
#include "support/registered_file_operation.h"
#include "support/registered_runtime.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <windows.h>

namespace {

// The explorer process drawing the off-screen desktop, when the launcher started it.
HANDLE desktopProcess = nullptr;

// Opens the desktop, asking Wine's explorer to make it when it does not exist yet.
bool openDesktop(const std::wstring &name) {
    const HDESK desktop =
        offscreen::openDesktop(name, L"reelkeep-e2e-desktop.log", &desktopProcess);
    if (!desktop) {
        return false;
    }
    CloseDesktop(desktop);
    return true;
}

// Applies one edit; false when it is malformed.
bool edit(std::wstring_view argument) {
    if (argument.starts_with(L'-')) {
        return SetEnvironmentVariableW(std::wstring(argument.substr(1)).c_str(), nullptr) ||
               GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    }
    const auto equals = argument.find(L'=');
    if (equals == std::wstring_view::npos || equals == 0) {
        return false;
    }
    const std::wstring name(argument.substr(0, equals));
    const std::wstring value(argument.substr(equals + 1));
    return SetEnvironmentVariableW(name.c_str(), value.c_str());
}

int start(const std::wstring &program, const std::wstring &arguments, std::wstring desktop) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!desktop.empty()) {
        startup.lpDesktop = desktop.data();
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"\"" + program + L"\"" + arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        std::fwprintf(stderr, L"launcher: starting %ls failed with error %lu\n", program.c_str(),
                      GetLastError());
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// A version folder of this launcher's own for a stand-in runtime, under the temporary folder.
std::filesystem::path standInFolder() {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    return std::filesystem::path(std::wstring(temp, length)) /
           (L"reelkeep-runtime-" + std::to_wstring(GetCurrentProcessId())) / L"131.0.2903.70";
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    constexpr std::wstring_view desktopOption = L"--desktop=";
    constexpr std::wstring_view runtimeOption = L"--runtime=";
    constexpr std::wstring_view standInOption = L"--stand-in-runtime=";
    constexpr std::wstring_view fileOperationOption = L"--stand-in-file-operation=";
    std::wstring desktop;
    std::wstring runtime;
    std::wstring standIn;
    std::wstring fileOperation;
    int i = 1;
    for (; i < argc && std::wstring_view(argv[i]) != L"--"; ++i) {
        const std::wstring_view argument = argv[i];
        if (argument.starts_with(desktopOption)) {
            desktop = argument.substr(desktopOption.size());
        } else if (argument.starts_with(runtimeOption)) {
            runtime = argument.substr(runtimeOption.size());
        } else if (argument.starts_with(standInOption)) {
            standIn = argument.substr(standInOption.size());
        } else if (argument.starts_with(fileOperationOption)) {
            fileOperation = argument.substr(fileOperationOption.size());
        } else if (!edit(argument)) {
            return 125;
        }
    }
    if (i + 2 > argc || (!desktop.empty() && !openDesktop(desktop)) ||
        (!runtime.empty() && !runtimeRegistration::add(runtime))) {
        return 125;
    }
    const std::filesystem::path standInVersion = standInFolder();
    std::optional<registeredRuntime> registered;
    if (!standIn.empty() && !registered.emplace(standIn, standInVersion).ok()) {
        return 125;
    }
    std::optional<registeredFileOperation> shell;
    if (!fileOperation.empty() && !shell.emplace(fileOperation).ok()) {
        return 125;
    }
    // Passed on as given, unquoted: an installer's /D= takes the rest of its command line as
    // the folder, blanks and all.
    std::wstring arguments;
    for (int k = i + 2; k < argc; ++k) {
        arguments += L" ";
        arguments += argv[k];
    }
    const int code = start(argv[i + 1], arguments, desktop);
    if (!runtime.empty()) {
        runtimeRegistration::remove();
    }
    if (registered) {
        registered.reset();
        std::error_code ignored;
        std::filesystem::remove_all(standInVersion.parent_path(), ignored);
    }
    if (desktopProcess) {
        // Ended before the launcher ends: a desktop still being torn down would otherwise be
        // found, and taken, by the next session's launcher, whose program then loses its window.
        TerminateProcess(desktopProcess, 0);
        WaitForSingleObject(desktopProcess, INFINITE);
        CloseHandle(desktopProcess);
    }
    return code;
}
