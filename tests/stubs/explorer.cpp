// Stands in for explorer.exe (and for a web browser): appends the command line it was started
// with, then each argument its C runtime parsed after the program's name, one a line in UTF-8,
// to explorer-args.txt beside itself, and exits. Each launch adds its lines, so a test sees how
// often it ran; the file is replaced whole with every launch's lines (one launch at a time), so
// a test may read it as soon as it exists.
#include <string>

#include <windows.h>

namespace {

std::string utf8(const std::wstring &wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string readAll(const std::wstring &path) {
    std::string data;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return data;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        data.append(buffer, got);
    }
    CloseHandle(file);
    return data;
}

std::wstring ownFolder() {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self.substr(0, self.find_last_of(L'\\'));
}

bool writeWhole(const std::wstring &path, const std::string &data) {
    const std::wstring partial = path + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    std::string record = utf8(GetCommandLineW()) + "\n";
    for (int i = 1; i < argc; ++i) {
        record += utf8(argv[i]) + "\n";
    }
    // One launch at a time reads and replaces the record, so none loses another's lines.
    HANDLE turn = CreateMutexW(nullptr, FALSE, L"reelkeep-stand-in-explorer");
    WaitForSingleObject(turn, INFINITE);
    const std::wstring path = ownFolder() + L"\\explorer-args.txt";
    const bool written = writeWhole(path, readAll(path) + record);
    ReleaseMutex(turn);
    CloseHandle(turn);
    return written ? 0 : 1;
}
