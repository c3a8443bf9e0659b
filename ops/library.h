// The library context every op receives: the library in use, the edition, the window that owns
// dialogs, the tool folders, and the services an op may start work with or ask the user
// through. Every path a request names goes through resolve, which keeps it inside the library.
#pragma once

#include "ops/request.h"
#include "platform/fs.h"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <windows.h>

class background;
class questions;

// What runs around a library switch on the UI thread, in the same step as the switch, so that no
// page call comes between them: ready makes the library ready to be switched to and answers ""
// or why it cannot be (then nothing switches); settled hears how the switch ended, "" when it
// was made. A switch without them is a plain one.
struct switchStep {
    std::function<std::string()> ready{};
    std::function<void(const std::string &error)> settled{};
};

// The two ways the program is laid out: inside its library (on a drive carried around), or
// installed, with the library where the user chose.
enum class edition { pocket, studio };

// The edition as the page and the settings spell it.
std::string_view editionName(edition kind);

struct libraryContext {
    std::string Root{}; // absolute path of the library folder
    edition Edition = edition::pocket;
    std::string ToolsDir{}; // the installation's tool folder; empty in pocket
    HWND Owner = nullptr;   // owner of dialogs
    std::function<void(const std::string &, switchStep)> OnLibrary{}; // the switch; studio only
    background *Work = nullptr; // owner of the jobs (moves, adds, tool runs) and what they share
    questions *Ask = nullptr;   // the choosers and Explorer

    // Whether the library may change while the program runs: only the studio edition's, and
    // only where start-up can switch it.
    bool switchable() const;

    // Whether the library folder is still there; another window may have moved or deleted it.
    bool present() const;

    // The absolute path inside the library that a page path names, or the refusal.
    std::expected<std::string, std::string> resolve(std::string_view pagePath) const;

    // The full path of a tool's executable, or "" when neither tool folder holds it. The
    // library's copy wins over the installation's; looked up afresh each time.
    std::string tool(std::string_view name) const;
};

// One row of the op table: the op's name and what answers it.
struct op {
    std::string_view name;
    pageAnswer (*answer)(const libraryContext &lib, const pageRequest &request);
};

// The name of a request field, as a template argument.
template <std::size_t size> struct fieldName {
    char text[size];
    constexpr fieldName(const char (&name)[size]) { std::copy_n(name, size, text); }
    constexpr std::string_view view() const { return {text, size - 1}; }
};

// The answer of an op row on the one path its request names in key: the path is resolved
// before anything else, and its refusal is the answer.
template <pageAnswer (*answer)(const libraryContext &, const pageRequest &, const std::string &),
          fieldName key = "path">
pageAnswer onPath(const libraryContext &lib, const pageRequest &request) {
    const auto path = lib.resolve(field(request, key.view()));
    if (!path) {
        return std::unexpected(path.error());
    }
    return answer(lib, request, *path);
}

// The answer of an op row from the path in "from" to the one in "to", both resolved first, from
// before to.
template <pageAnswer (*answer)(const libraryContext &, const std::string &, const std::string &)>
pageAnswer fromTo(const libraryContext &lib, const pageRequest &request) {
    const auto from = lib.resolve(field(request, "from"));
    if (!from) {
        return std::unexpected(from.error());
    }
    const auto to = lib.resolve(field(request, "to"));
    if (!to) {
        return std::unexpected(to.error());
    }
    return answer(lib, *from, *to);
}

// Makes the folder path with every missing folder on the way, but only below root: a root that
// has gone, which no op makes again (the user would never find what went into it), fails with
// the message of pageErrors::libraryGone (without its name) and ERROR_PATH_NOT_FOUND.
sysResult<> makeFolderIn(std::string_view root, std::string_view path);

// The file URL of an absolute Windows path.
std::string FileURL(std::string_view path);

// The library's own copy of a tool: Root\tools\bin\<name>.exe.
std::string toolPath(std::string_view root, std::string_view name);
