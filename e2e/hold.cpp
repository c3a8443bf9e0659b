// Keeps a file open without sharing it, as a program that has a match video open would, or as
// a virus scanner does for a moment with a fresh file, for end-to-end tests of what the
// program does when it cannot read, replace or rename a file.
//   hold.exe PATH
// Prints "held" once the file is open and keeps it until its standard input ends, then prints
// "released"; exits with 1 when the file cannot be opened.
#include <cstdio>

#include <windows.h>

namespace {

void waitForEndOfInput() {
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        return 2;
    }
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    waitForEndOfInput();
    CloseHandle(file);
    std::puts("released");
    std::fflush(stdout);
    return 0;
}
