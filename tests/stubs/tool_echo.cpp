// Stands in for a tool: reports how it was started as one JSON line, on standard output or,
// when REELKEEP_STUB_LOG names a file, appended to that file.
//   argv    the arguments as the C runtime split them
//   parsed  the arguments as CommandLineToArgvW split them
//   cwd, stdin (the bytes standard input held), startupFlags, showWindow, env (REELKEEP_STUB_ENV)
//   held    whether the handle whose number REELKEEP_STUB_HANDLE gives is open in this process
//           as an inherited one (its inherit flag set, as handles we open ourselves never have)
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <windows.h>

#include <shellapi.h>

namespace {

std::string utf8(const std::wstring &s) {
    if (s.empty()) {
        return {};
    }
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t *name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string standardInput() {
    std::string data;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
        data.append(buffer, n);
    }
    return data;
}

nlohmann::json parsedArguments() {
    nlohmann::json list = nlohmann::json::array();
    int count = 0;
    wchar_t **parsed = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        list.push_back(utf8(parsed[i]));
    }
    LocalFree(parsed);
    return list;
}

void emit(const std::string &line) {
    const std::wstring log = variable(L"REELKEEP_STUB_LOG");
    if (log.empty()) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        return;
    }
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    nlohmann::json report;
    report["argv"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) {
        report["argv"].push_back(utf8(argv[i]));
    }
    report["parsed"] = parsedArguments();
    wchar_t cwd[32768];
    report["cwd"] = utf8(std::wstring(cwd, GetCurrentDirectoryW(32768, cwd)));
    report["stdin"] = standardInput();
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    report["startupFlags"] = startup.dwFlags;
    report["showWindow"] = startup.wShowWindow;
    report["env"] = utf8(variable(L"REELKEEP_STUB_ENV"));
    DWORD handleFlags = 0;
    report["held"] =
        GetHandleInformation(reinterpret_cast<HANDLE>(_wcstoui64(
                                 variable(L"REELKEEP_STUB_HANDLE").c_str(), nullptr, 10)),
                             &handleFlags) != FALSE &&
        (handleFlags & HANDLE_FLAG_INHERIT) != 0;
    emit(report.dump() + "\n");
    return 0;
}
