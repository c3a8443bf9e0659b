// The library context every op receives: the library in use, the edition, the window that owns
// dialogs, the tool folders, and the services an op may start work with or ask the user
// through. Every path a request names goes through resolve, which keeps it inside the library.
#pragma once

#include "ops/request.h"
#include "platform/fs.h"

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

struct libraryContext {
    std::string Root{};     // absolute path of the library folder
    std::string Edition{};  // "pocket" or "studio"
    std::string ToolsDir{}; // the installation's tool folder; empty in pocket
    HWND Owner = nullptr;   // owner of dialogs
    std::function<void(const std::string &, switchStep)> OnLibrary{}; // the switch; studio only
    background *Work = nullptr; // owner of the threads of moves and adds
    questions *Ask = nullptr;   // the choosers and Explorer

    // Edition, an empty one counting as pocket.
    std::string edition() const;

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

// The error for an op that would have to make the library folder itself again, which no op
// does: the user would never find what went into it.
std::string libraryGone();

// Makes the folder path with every missing folder on the way, but only below root: a root that
// has gone fails with libraryGone's message (without its name) and ERROR_PATH_NOT_FOUND.
sysResult<> makeFolderIn(std::string_view root, std::string_view path);

// The file URL of an absolute Windows path.
std::string FileURL(std::string_view path);

// The library's own copy of a tool: Root\tools\bin\<name>.exe.
std::string toolPath(std::string_view root, std::string_view name);
