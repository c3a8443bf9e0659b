// Stands in for a tool that writes its output late, such as an export:
//   late_tool SIGNAL OUTPUT
// waits until the file SIGNAL exists, then writes its own command line to OUTPUT (through a
// temporary file and a rename, so OUTPUT appears whole) and exits. Relative paths are the
// working folder's.
#include <string>

#include <windows.h>

namespace {

bool exists(const wchar_t *path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool writeWhole(const std::wstring &path, const std::wstring &content) {
    const std::wstring partial = path + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)),
                  &written, nullptr);
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) {
        return 2;
    }
    // The test creates the signal when it is ready; until then the tool is "still working".
    while (!exists(argv[1])) {
        Sleep(10);
    }
    return writeWhole(argv[2], GetCommandLineW()) ? 0 : 1;
}
