// Stands in for ffmpeg and ffprobe in end-to-end tests and the demo: copied under their names
// into a tools folder, it writes its own name and then each argument, a line each, to
// standard output. An argument "hex:HH..." is written as the bytes its hex digits give, so a
// test can have the tool write bytes that are not UTF-8. An argument "wait:PATH" holds the tool
// there until a file at PATH exists, so a test can keep it running for as long as it needs.
#include <string>
#include <string_view>

#include <windows.h>

namespace {

void put(std::string_view bytes) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

std::string utf8(std::wstring_view wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string fromHex(std::string_view digits) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(
            static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

void waitFor(std::wstring_view path) {
    const std::wstring signal(path);
    while (GetFileAttributesW(signal.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Sleep(10);
    }
}

std::string ownName() {
    wchar_t path[MAX_PATH];
    const std::wstring_view full(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    std::wstring_view name = full.substr(full.find_last_of(L"\\/") + 1);
    return utf8(name.substr(0, name.rfind(L'.')));
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    put(ownName() + " (stub)\n");
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view wide(argv[i]);
        if (wide.starts_with(L"wait:")) {
            waitFor(wide.substr(5));
        }
        const std::string argument = utf8(wide);
        put(argument.starts_with("hex:") ? fromHex(std::string_view(argument).substr(4))
                                         : argument);
        put("\n");
    }
    return 0;
}
