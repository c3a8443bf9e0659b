// Test fixtures on the real file system: a fresh folder per test, and the few file-system
// steps tests take without going through the code under test.
#pragma once

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace scratch {

inline std::filesystem::path native(std::string_view path) {
    return text::widen(path);
}

// A new empty folder base + "-" + a number. Process ids come round again (under Wine with every
// new server), two test runs on one machine share its folders, and a folder a test could not
// delete stays behind: the folder is made exclusively, under a name nobody has used yet.
inline std::string newFolder(const std::string &base) {
    static int serial = 0;
    for (;;) {
        std::string path = base + "-" + std::to_string(++serial);
        if (CreateDirectoryW(native(path).c_str(), nullptr)) {
            return path;
        }
        if (const DWORD code = GetLastError(); code != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot make " << path << ": error " << code;
            return path;
        }
    }
}

// A new empty folder under the temporary folder, deleted with everything in it afterwards.
class Dir {
public:
    Dir() {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        path_ = newFolder(paths::join({text::narrow(std::wstring_view(temp, n)),
                                       "rk-" + std::to_string(GetCurrentProcessId())}));
    }
    ~Dir() { (void)fs::removeAll(path_); }
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(std::string_view relative) const {
        return paths::join({path_, relative});
    }

private:
    std::string path_;
};

// Writes a file, making its folders first.
inline void put(const std::string &path, std::string_view content) {
    std::filesystem::create_directories(native(paths::dir(path)));
    std::ofstream out(native(path), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string get(const std::string &path) {
    std::ifstream in(native(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline bool exists(const std::string &path) {
    return GetFileAttributesW(native(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void folder(const std::string &path) {
    std::filesystem::create_directories(native(path));
}

inline void setAttributes(const std::string &path, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesW(native(path).c_str(), attributes)) << path;
}

// A file that reports size bytes without their being written: the file system keeps what was
// never written as a hole, so a file of gigabytes costs nothing. Its folders are made first.
inline void sized(const std::string &path, std::int64_t size) {
    std::filesystem::create_directories(native(paths::dir(path)));
    const HANDLE file = CreateFileW(native(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    const bool extended =
        SetFilePointerEx(file, LARGE_INTEGER{.QuadPart = size}, nullptr, FILE_BEGIN) &&
        SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(extended) << path;
}

// Every byte value, twice, in an order that is not the natural one.
inline std::string allBytes() {
    std::string bytes;
    for (int i = 0; i < 512; ++i) {
        bytes.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    }
    return bytes;
}

// Wine maps Windows paths onto Linux ones; real Windows has no such function.
inline std::string unixPath(const std::string &path) {
    using Convert = char *(__cdecl *)(const wchar_t *);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) {
        return {};
    }
    char *unix = convert(native(path).c_str());
    std::string result = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs a Linux command under Wine and waits until ready() holds: Wine gives no handle that
// waits for a Linux process.
template <class Ready> bool runUnix(std::wstring command, Ready ready) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 500 && !ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

inline bool underWine() {
    return !unixPath("C:\\").empty();
}

// A Linux symbolic link at link naming target, which Wine shows as a folder with the reparse
// point attribute. Only under Wine.
inline void symlink(const std::string &link, const std::string &target) {
    const std::wstring command =
        text::widen("/bin/ln -s \"" + unixPath(target) + "\" \"" + unixPath(link) + "\"");
    ASSERT_TRUE(runUnix(command, [&] { return exists(link); })) << link;
}

// Deletes a link from the Linux side, which Wine cannot do without touching its target.
inline void unlinkUnix(const std::string &link) {
    const std::string unixLink = unixPath(link);
    if (!unixLink.empty()) {
        runUnix(text::widen("/bin/rm -f \"" + unixLink + "\""), [&] { return !exists(link); });
    }
}

} // namespace scratch
