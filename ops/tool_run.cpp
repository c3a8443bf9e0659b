#include "ops/tool_ops.h"

#include "ops/page_errors.h"
#include "ops/tool_jobs.h"
#include "platform/hide_window.h"
#include "platform/paths.h"

#include <memory>
#include <vector>

namespace {

using parsedArguments = std::expected<std::vector<std::string>, std::string>;

bool isToolName(std::string_view name) {
    return name == "ffmpeg" || name == "ffprobe";
}

// Only text reaches a tool: any other JSON value becomes an empty argument.
std::string argumentText(const json &element) {
    return element.is_string() ? element.get<std::string>() : std::string();
}

// ffmpeg opens "file:<path>" as <path>, so the prefix must not hide where a path points.
std::string_view withoutFilePrefix(std::string_view argument) {
    constexpr std::string_view prefix = "file:";
    while (argument.size() >= prefix.size() &&
           paths::equalFold(argument.substr(0, prefix.size()), prefix)) {
        argument.remove_prefix(prefix.size());
    }
    return argument;
}

// A path that Windows resolves against something other than the working folder: the current
// drive's root (\x) or the current folder of another drive (C:x).
bool anchoredElsewhere(std::string_view path) {
    const bool rooted = !path.empty() && paths::isSeparator(path.front());
    const bool driveRelative = paths::volumeNameLength(path) == 2 && !paths::isAbs(path);
    return rooted || driveRelative;
}

// Inside by a byte-exact prefix: the cleaned library root and one backslash. A library at a
// drive root therefore accepts no absolute path at all.
bool insideLibrary(std::string_view path, std::string_view root) {
    const std::string prefix = paths::clean(root) + "\\";
    return paths::clean(path).starts_with(prefix);
}

// The tools' stream specifiers (v:0, a:1, p:1:v, m:language:eng) look like drive-relative
// paths; one of their letters with a rest that holds no path separator is taken as one. The
// "file:" prefix marks a path, so it is not looked through here.
bool streamSpecifier(std::string_view argument) {
    constexpr std::string_view letters = "vVasdtpmgiu";
    return argument.size() > 2 && argument[1] == ':' &&
           letters.find(argument[0]) != std::string_view::npos &&
           argument.find_first_of("\\/", 2) == std::string_view::npos;
}

bool allowed(std::string_view argument, std::string_view root) {
    if (argument.find("..") != std::string_view::npos) {
        return false;
    }
    if (streamSpecifier(argument)) {
        return true;
    }
    const std::string_view path = withoutFilePrefix(argument);
    if (paths::isAbs(path)) {
        return insideLibrary(path, root);
    }
    return !anchoredElsewhere(path);
}

parsedArguments toolArguments(const pageRequest &request, std::string_view root) {
    std::vector<std::string> arguments;
    const auto it = request.find("args");
    if (it == request.end() || !it->second.is_array()) {
        return arguments;
    }
    for (const json &element : it->second) {
        std::string argument = argumentText(element);
        if (!allowed(argument, root)) {
            return pageErrors::outsideArgument({argument});
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::shared_ptr<toolJob> newToolJob(std::string program, std::vector<std::string> arguments,
                                    std::string folder) {
    auto job = std::make_shared<toolJob>();
    process::childCommand &cmd = job->cmd;
    cmd.program = std::move(program);
    cmd.args = std::move(arguments);
    cmd.dir = std::move(folder);
    cmd.stdoutWriter = [w = capWriter{*job, false}](std::string_view b) { return w.Write(b); };
    cmd.stderrWriter = [w = capWriter{*job, true}](std::string_view b) { return w.Write(b); };
    hideWindow(cmd.startup, cmd.creationFlags);
    return job;
}

} // namespace

namespace toolops {

pageAnswer run(const libraryContext &lib, const pageRequest &request) {
    const std::string name = field(request, "tool");
    if (!isToolName(name)) {
        return pageErrors::unknownTool();
    }
    parsedArguments arguments = toolArguments(request, lib.Root);
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    std::string program = lib.tool(name);
    if (program.empty()) {
        return pageErrors::toolMissing({paths::base(toolPath(lib.Root, name))});
    }
    // What a tool writes into the library would not be carried by a move running now.
    if (lib.Work->claims().moving()) {
        return pageErrors::moving();
    }
    std::shared_ptr<toolJob> job = newToolJob(std::move(program), std::move(*arguments), lib.Root);
    if (auto started = job->cmd.start(); !started) {
        return std::unexpected(started.error().text());
    }
    // The job stays in the table until the page has seen it end.
    const std::string id = lib.Work->tools().file(job);
    lib.Work->startTool([job = std::move(job)](stopToken stop) { waitFor(*job, stop); });
    return id;
}

} // namespace toolops
