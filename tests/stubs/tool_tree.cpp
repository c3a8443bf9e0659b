// Stands in for a tool that starts a helper of its own:
//   tool_tree
// starts itself as "tool_tree child", which inherits both output streams and sleeps for ever,
// writes "child <process id>" and a line feed to standard output, then sleeps for ever too.
#include <string>

#include <windows.h>

namespace {

std::wstring ownPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

bool startChild() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring self = ownPath();
    std::wstring line = L"\"" + self + L"\" child";
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child)) {
        return false;
    }
    const std::string report = "child " + std::to_string(child.dwProcessId) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), report.data(), static_cast<DWORD>(report.size()),
              &written, nullptr);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return true;
}

} // namespace

int wmain(int argc, wchar_t **) {
    if (argc == 1 && !startChild()) {
        return 2;
    }
    Sleep(INFINITE);
    return 0;
}
