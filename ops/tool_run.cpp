#include "ops/tool_ops.h"

#include "ops/page_errors.h"
#include "ops/tool_jobs.h"
#include "platform/hide_window.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <span>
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

// A specifier's id: decimal, or hexadecimal after 0x.
bool specifierId(std::string_view &rest) {
    const bool hex = rest.starts_with("0x") || rest.starts_with("0X");
    const std::size_t start = hex ? 2 : 0;
    std::size_t end = start;
    while (end < rest.size() && (hex ? std::isxdigit(static_cast<unsigned char>(rest[end]))
                                     : std::isdigit(static_cast<unsigned char>(rest[end])))) {
        ++end;
    }
    if (end == start) {
        return false;
    }
    rest.remove_prefix(end);
    return true;
}

// A metadata key.
bool specifierWord(std::string_view &rest) {
    std::size_t end = 0;
    while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) ||
                                 rest[end] == '_' || rest[end] == '-')) {
        ++end;
    }
    if (end == 0) {
        return false;
    }
    rest.remove_prefix(end);
    return true;
}

// Takes one part off the front of rest; a part that must be the last takes all of it.
bool specifierPart(std::string_view &rest) {
    constexpr std::string_view types = "vVasdtu";
    const auto take = [&rest](std::string_view prefix) {
        if (!rest.starts_with(prefix)) {
            return false;
        }
        rest.remove_prefix(prefix.size());
        return true;
    };
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
        const bool index = rest.find_first_not_of("0123456789") == std::string_view::npos;
        rest = {};
        return index;
    }
    if (take("m:")) {
        const bool metadata =
            specifierWord(rest) && (rest.empty() || (rest.size() > 1 && rest.front() == ':' &&
                                                     rest.find_first_of("\\/") == rest.npos));
        rest = {};
        return metadata;
    }
    if (take("p:")) {
        return specifierId(rest);
    }
    if (take("g:")) {
        if (!take("#")) {
            take("i:");
        }
        return specifierId(rest);
    }
    if (take("#") || take("i:")) {
        return specifierId(rest);
    }
    return !rest.empty() && types.find(rest.front()) != types.npos && take(rest.substr(0, 1));
}

// The tools' stream specifiers (v:0, a:1, p:1:v, m:language:eng) have a drive-relative path's
// shape, and so does a file on another drive (d:out.mp4), which the tool would open outside the
// library: only an argument made wholly of specifier parts is one. The parts, joined by
// colons: a stream type, "u", "p:" with a program number, "g:", "#" or "i:" with an id, an index
// (last), or "m:" with a key and a value (last). The "file:" prefix marks a path, so it is not
// looked through here.
bool streamSpecifier(std::string_view argument) {
    if (argument.size() < 3 || argument[1] != ':') {
        return false;
    }
    std::string_view rest = argument;
    while (specifierPart(rest)) {
        if (rest.empty()) {
            return true;
        }
        if (rest.front() != ':') {
            return false;
        }
        rest.remove_prefix(1);
    }
    return false;
}

// The options whose value the tools read as a stream specifier: ffmpeg's -map 0:v and
// ffprobe's -select_streams v:0. An option's own suffix (-c:v) is no drive-relative path.
bool specifierOption(std::string_view argument) {
    return argument == "-map" || argument == "-select_streams";
}

// The tools' options that take no value, as a page puts them before -select_streams or -map
// (ffprobe -show_streams -select_streams v:0). What follows one of them is read as an option.
bool flagOption(std::string_view argument) {
    static constexpr std::string_view flags[] = {
        "-hide_banner",
        "-nostdin",
        "-nostats",
        "-stats",
        "-y",
        "-n",
        "-an",
        "-vn",
        "-sn",
        "-dn",
        "-shortest",
        "-copyts",
        "-re",
        "-pretty",
        "-show_streams",
        "-show_format",
        "-show_packets",
        "-show_frames",
        "-show_programs",
        "-show_chapters",
        "-show_error",
        "-count_frames",
        "-count_packets",
    };
    return std::ranges::find(flags, argument) != std::ranges::end(flags);
}

// Whether the tool reads what follows before as a stream specifier: the last argument is one of
// those options and is itself read as an option. The tools take whatever follows an option that
// has a value as that value, so an option right after another one may be a value (-metadata
// -map m:clip makes m:clip a file on drive M) and is trusted only after an option known to take
// none.
bool specifierFollows(std::span<const std::string> before) {
    const std::size_t n = before.size();
    if (n == 0 || !specifierOption(before[n - 1])) {
        return false;
    }
    return n == 1 || !before[n - 2].starts_with('-') || flagOption(before[n - 2]);
}

bool allowed(std::string_view argument, std::string_view root, bool specifierPlace) {
    if (argument.find("..") != std::string_view::npos) {
        return false;
    }
    if (specifierPlace && streamSpecifier(argument)) {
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
        if (!allowed(argument, root, specifierFollows(arguments))) {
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
    lib.Work->startTool([job = std::move(job)] { waitFor(*job); });
    return id;
}

} // namespace toolops
