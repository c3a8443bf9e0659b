#include "host/webview2_links.h"

#include "host/webview2_calls.h"
#include "platform/handle.h"
#include "platform/text.h"

#include <cstddef>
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

// Where the hand-over, and the browser the shell starts from it, run: never the program's own
// current folder, often its folder, which in the pocket edition is the library, and a process
// whose current folder it is keeps it from being moved or removed.
std::wstring systemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size())));
    return folder;
}

// A start's list of the one handle the started process inherits.
class handleList {
public:
    explicit handleList(HANDLE handle) : handle_(handle) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list_ = list;
            if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                           sizeof handle_, nullptr, nullptr)) {
                DeleteProcThreadAttributeList(list_);
                list_ = nullptr;
            }
        }
    }
    handleList(const handleList &) = delete;
    handleList &operator=(const handleList &) = delete;
    ~handleList() {
        if (list_) {
            DeleteProcThreadAttributeList(list_);
        }
    }

    // Null when the list could not be made.
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    HANDLE handle_; // the list refers to it until it is deleted
    std::vector<std::byte> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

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
    // The hand-over has nothing to say: its standard handles are the null device, and it
    // inherits nothing else, so that what a shell crashing there prints (Wine's debugger does)
    // never reaches whatever the window's own output is.
    SECURITY_ATTRIBUTES inherit{
        .nLength = sizeof inherit, .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    const ownedHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                      0, nullptr));
    const handleList inherited(nul.get());
    if (!nul || !inherited.get()) {
        return;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = nul.get();
    startup.StartupInfo.hStdError = nul.get();
    startup.lpAttributeList = inherited.get();
    const std::wstring exe = ownPath();
    std::wstring line = handOverCommandLine(exe, text::widen(url));
    PROCESS_INFORMATION started{};
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, systemFolder().c_str(),
                       &startup.StartupInfo, &started)) {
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
