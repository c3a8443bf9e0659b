/*
 * Builds error records from a failed operation and renders them as text on demand. The makers only
 * store fields; text looks up the system's message when it is called, so a record is cheap to make
 * and pass on. An empty op marks a message of the program's own.
 */
#include "platform/error.h"

#include "platform/text.h"

std::string systemError::text() const {
    if (op.empty()) {
        return why;
    }
    std::string rendered = op + ' ' + path;
    if (!path2.empty()) {
        rendered += ' ' + path2;
    }
    rendered += ": ";
    // A stored reason wins over the code, which is looked up only without one.
    rendered += why.empty() ? systemMessage(code) : why;
    return rendered;
}

bool systemError::notFound() const {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_BAD_NETPATH;
}

systemError systemError::own(std::string message, DWORD code) {
    return {.code = code, .why = std::move(message)};
}

std::string systemMessage(DWORD code) {
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a new buffer's address through the cast pointer.
    // IGNORE_INSERTS is needed because no arguments are passed for placeholders.
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // US English may not be installed; language 0 lets the system pick one.
    if (n == 0) {
        n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0,
                           nullptr);
    }
    if (n == 0) {
        return "winapi error #" + std::to_string(code);
    }
    std::wstring message(buffer, n);
    LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
        message.pop_back();
    }
    return text::narrow(message);
}

systemError sysError(std::string_view op, std::string_view path, DWORD code) {
    return {.op = std::string(op), .path = std::string(path), .code = code};
}

systemError renameError(std::string_view from, std::string_view to, DWORD code) {
    return {.op = "rename", .path = std::string(from), .path2 = std::string(to), .code = code};
}

systemError opError(std::string_view op, std::string_view path, std::string_view why) {
    return {.op = std::string(op), .path = std::string(path), .why = std::string(why)};
}
