// The bridge: every page request enters Handle and is answered with one value or one error.
#pragma once

#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <windows.h>

using json = nlohmann::json;

// A page request: field names to decoded JSON values.
using Request = json::object_t;

// One value for the page, or one error whose text the page receives as the rejection.
using Answer = std::expected<json, std::string>;

// A handler's answer for an op it claims; nothing for an op it does not know.
using Handled = std::optional<Answer>;

// The named error "name: message", each %s of message filled with the next argument.
std::string fail(std::string_view name, std::string_view message,
                 std::initializer_list<std::string_view> args = {});

// A text field: its text when the value is a JSON string, else the empty text.
std::string field(const Request &request, std::string_view name);

// A flag field: on only for the JSON value true.
bool flag(const Request &request, std::string_view name);

// "file", "directory", or "" when nothing can be examined there; links followed.
std::string kind(std::string_view path);

// The file URL of an absolute Windows path.
std::string FileURL(std::string_view path);

class background;

struct Bridge {
    std::string Root{};     // absolute path of the library folder
    std::string Edition{};  // "pocket" or "studio"
    std::string ToolsDir{}; // the installation's tool folder; empty in pocket
    HWND Owner = nullptr;   // owner of dialogs
    std::function<void(const std::string &)> OnLibrary{}; // switches the library; studio only
    background *Work = nullptr;                           // owner of the jobs and their threads

    // Edition, an empty one counting as pocket.
    std::string edition() const;

    Answer Handle(const Request &request);

    // The absolute path inside the library that a page path names, or the refusal.
    std::expected<std::string, std::string> resolve(std::string_view pagePath) const;

    // The library operations; defined by the studio unit.
    Handled studioOp(const std::string &op, const Request &request);
    // The tool operations; defined by the tools unit.
    Handled toolOp(const std::string &op, const Request &request);
    // The full path of a tool's executable, or "" when neither tool folder holds it.
    std::string tool(std::string_view name) const;
};
