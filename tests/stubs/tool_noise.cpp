// Stands in for a busy tool:
//   tool_noise OUT_BYTES ERR_BYTES SLEEP_MS EXIT_CODE
// writes OUT_BYTES to standard output, then ERR_BYTES to standard error (byte i of each stream
// is 'a' + i % 26), sleeps, and exits with EXIT_CODE (decimal or 0x hexadecimal). A write that
// fails ends it at once with the system's error code, so a reader that stopped early shows.
#include <cstdint>
#include <cwchar>
#include <vector>

#include <windows.h>

namespace {

void writeStream(HANDLE to, std::uint64_t total) {
    std::vector<char> block(64 * 1024);
    std::uint64_t written = 0;
    while (written < total) {
        const DWORD n = DWORD(std::min<std::uint64_t>(block.size(), total - written));
        for (DWORD i = 0; i < n; ++i) {
            block[i] = char('a' + (written + i) % 26);
        }
        DWORD done = 0;
        if (!WriteFile(to, block.data(), n, &done, nullptr)) {
            ExitProcess(GetLastError());
        }
        if (done == 0) {
            ExitProcess(ERROR_WRITE_FAULT);
        }
        written += done;
    }
}

std::uint64_t number(const wchar_t *text) {
    return std::wcstoull(text, nullptr, 0);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 5) {
        return 2;
    }
    writeStream(GetStdHandle(STD_OUTPUT_HANDLE), number(argv[1]));
    writeStream(GetStdHandle(STD_ERROR_HANDLE), number(argv[2]));
    Sleep(DWORD(number(argv[3])));
    ExitProcess(UINT(number(argv[4])));
}
