// The one error type of the platform layer: a failed system call on a file, a folder or a
// process, or a failure of the program's own, kept as the fields its message is built from.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <windows.h>

struct systemError {
    std::string op{};    // what failed: "open", "rename", "start"; empty for the program's own
    std::string path{};  // what it failed on
    std::string path2{}; // a rename's target
    DWORD code = 0;      // the Win32 code; 0 when the system reported none
    std::string why{}; // the message where no code gives one ("short write"), or the program's own

    // "op path[ path2]: message", or the program's own message as it stands.
    std::string text() const;

    // The path, or a folder on the way to it, does not exist.
    bool notFound() const;

    // A message of the program's own, with the code a caller may tell it by.
    static systemError own(std::string message, DWORD code = 0);
};

template <class T = void> using sysResult = std::expected<T, systemError>;

// The system's message for a Win32 code in US English where it has one, trailing line breaks
// removed; "winapi error #N" where it has none.
std::string systemMessage(DWORD code);

// The failure of op on path with code.
systemError sysError(std::string_view op, std::string_view path, DWORD code);
// The failure of a rename from one path to another with code.
systemError renameError(std::string_view from, std::string_view to, DWORD code);
// The failure of op on path that the system did not report, such as a short write.
systemError opError(std::string_view op, std::string_view path, std::string_view why);
