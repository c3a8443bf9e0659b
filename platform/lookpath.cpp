/*
 * Resolves a program name to a full path by trying each absolute PATH folder in order; the first
 * candidate that is a file wins.
 */
#include "platform/lookpath.h"

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace lookpath {
namespace {

// fs::stat follows links, so a link to a file counts and a dangling one does not.
bool isFile(const std::string &path) {
    const sysResult<fs::fileStatus> status = fs::stat(path);
    return status.has_value() && !status->dir;
}

} // namespace

std::vector<std::string> folders(std::string_view list) {
    std::vector<std::string> out;
    for (std::string &entry : paths::splitList(list)) {
        if (paths::isAbs(entry)) {
            out.push_back(std::move(entry));
        }
    }
    return out;
}

std::string find(std::string_view file) {
    for (const std::string &folder : folders(environment("PATH"))) {
        std::string candidate = paths::join({folder, file});
        if (isFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

} // namespace lookpath
