/*
 * Supplies the table that maps the tool ops' names to their handlers, and implements the two that
 * start no process: info gathers host facts, and reveal shows an item once the library is known to
 * be present.
 */
#include "ops/tool_ops.h"

#include "ops/page_errors.h"
#include "ops/questions.h"
#include "ops/tool_jobs.h"
#include "platform/machine.h"
#include "platform/paths.h"

std::string studioMachine(const libraryContext &lib) {
    return lib.Edition == edition::studio ? machineID() : std::string();
}

std::span<const op> toolOps() {
    // Static, because the returned span only points at the rows and outlives this call.
    static constexpr op rows[] = {
        {"run", toolops::run},
        {"job", toolops::job},
        {"cancel", toolops::cancel},
        {"info", toolops::info},
        {"reveal", onPath<toolops::reveal>},
    };
    return rows;
}

namespace toolops {

pageAnswer info(const libraryContext &lib, const pageRequest &) {
    json answer = json::object();
    answer["os"] = "windows";
    // An empty path means the tool was not found, the same test run makes before starting one.
    answer["ffmpeg"] = !lib.tool("ffmpeg").empty();
    answer["encoder"] = "libx264";
    answer["fontFile"] = "C:/Windows/Fonts/arial.ttf";
    answer["addFiles"] = lib.Edition == edition::studio;
    answer["machine"] = studioMachine(lib);
    return answer;
}

pageAnswer reveal(const libraryContext &lib, const pageRequest &, const std::string &path) {
    // Explorer would open somewhere else, or nowhere, without a word of why.
    if (!lib.present()) {
        return pageErrors::libraryGone();
    }
    lib.Ask->reveal(path);
    return true;
}

} // namespace toolops
