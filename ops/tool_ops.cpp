#include "ops/tool_ops.h"

#include "app/install.h"
#include "ops/tool_jobs.h"
#include "platform/explorer.h"
#include "platform/machine.h"
#include "platform/paths.h"

#include <array>
#include <utility>

namespace {

std::string executableName(std::string_view name) {
    return std::string(name) + ".exe";
}

} // namespace

std::string toolPath(std::string_view root, std::string_view name) {
    return paths::join({root, "tools", "bin", executableName(name)});
}

std::string studioMachine(const Bridge &bridge) {
    return bridge.edition() == "studio" ? machineID() : std::string();
}

// Looked up afresh each time: the library's copy wins over the installation's.
std::string Bridge::tool(std::string_view name) const {
    if (std::string own = toolPath(Root, name); exists(own)) {
        return own;
    }
    if (!ToolsDir.empty()) {
        if (std::string installed = paths::join({ToolsDir, executableName(name)});
            exists(installed)) {
            return installed;
        }
    }
    return {};
}

Handled Bridge::toolOp(const std::string &op, const Request &request) {
    using Op = Answer (*)(const Bridge &, const Request &);
    static constexpr std::array<std::pair<std::string_view, Op>, 5> ops{{
        {"run", toolops::run},
        {"job", toolops::job},
        {"cancel", toolops::cancel},
        {"info", toolops::info},
        {"reveal", toolops::reveal},
    }};
    for (const auto &[name, answer] : ops) {
        if (op == name) {
            return answer(*this, request);
        }
    }
    return std::nullopt;
}

namespace toolops {

Answer info(const Bridge &bridge, const Request &) {
    json answer = json::object();
    answer["os"] = "windows";
    answer["ffmpeg"] = !bridge.tool("ffmpeg").empty();
    answer["encoder"] = "libx264";
    answer["fontFile"] = "C:/Windows/Fonts/arial.ttf";
    answer["addFiles"] = bridge.edition() == "studio";
    answer["machine"] = studioMachine(bridge);
    return answer;
}

Answer reveal(const Bridge &bridge, const Request &request) {
    const auto path = bridge.resolve(field(request, "path"));
    if (!path) {
        return std::unexpected(path.error());
    }
    revealInFileManager(*path);
    return true;
}

} // namespace toolops
