#include "host/webview2_links.h"

#include "host/webview2_calls.h"
#include "platform/text.h"

#include <memory>
#include <vector>

namespace webview2 {

bool handsOverLink(std::string_view url) {
    return url.size() <= longestLink && opensInBrowser(url);
}

bool linkGate::admit(std::string_view url, bool userInitiated, clock::time_point now) {
    using namespace std::chrono_literals;
    if (!userInitiated || !handsOverLink(url) || (lastOpened_ && now - *lastOpened_ < 1s)) {
        return false;
    }
    lastOpened_ = now;
    return true;
}

std::wstring handOverCommandLine(std::wstring_view exe, std::wstring_view url) {
    // The address holds no blank, quote or backslash, so it is one argument as it stands.
    std::wstring line = L"\"";
    line += exe;
    line += L"\" ";
    line += handOverSwitch;
    line += L' ';
    line += url;
    return line;
}

namespace {

std::wstring ownPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// The command line's arguments after the program's name, as the C runtime would split them.
std::vector<std::wstring> argumentsOf(const wchar_t *commandLine) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> split(
        CommandLineToArgvW(commandLine, &count), &LocalFree);
    if (!split) {
        return {};
    }
    return std::vector<std::wstring>(split.get() + 1, split.get() + count);
}

} // namespace

void openInBrowser(const std::string &url) {
    const std::wstring exe = ownPath();
    std::wstring line = handOverCommandLine(exe, text::widen(url));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

std::optional<int> handOver(const wchar_t *commandLine, shellStart start) {
    const std::vector<std::wstring> arguments = argumentsOf(commandLine);
    if (arguments.empty() || arguments.front() != handOverSwitch) {
        return std::nullopt;
    }
    if (arguments.size() != 2 || !handsOverLink(text::narrow(arguments[1]))) {
        return 2;
    }
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // The process ends as soon as this returns: the shell must be done with the address by then.
    execute.fMask = SEE_MASK_NOASYNC;
    execute.lpFile = arguments[1].c_str();
    execute.nShow = SW_SHOWNORMAL;
    return start(&execute) ? 0 : 1;
}

} // namespace webview2
