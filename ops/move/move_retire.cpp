// Retiring the old library once a copying move has switched: to the Recycle Bin, only where
// that cannot take anything of the user's with it.
#include "ops/move/detail/move.h"
#include "platform/paths.h"

#include <expected>

namespace {

// Every link beneath folder, clutter included, without entering any of them.
sysResult<> collectLinks(const std::string &folder, std::vector<std::string> &links) {
    auto entries = fs::readDir(folder);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    for (const fs::folderEntry &entry : *entries) {
        const std::string path = paths::join({folder, entry.name});
        if (entry.link) {
            links.push_back(path);
        } else if (entry.dir) {
            if (auto collected = collectLinks(path, links); !collected) {
                return collected;
            }
        }
    }
    return {};
}

// Deletes every link beneath folder as a link. Whether each went is judged by walking again:
// a delete can report success and leave the link.
bool unlinkAll(const std::string &folder) {
    std::vector<std::string> links;
    if (!collectLinks(folder, links)) {
        return false;
    }
    for (const std::string &link : links) {
        (void)fs::remove(link);
    }
    links.clear();
    return collectLinks(folder, links) && links.empty();
}

// Whether the library still holds what the plan was made from: the same entries with the same
// sizes and times. Anything added or changed since would be lost with it.
bool unchanged(const std::string &library, const std::vector<item> &plan) {
    const auto now = movePlan(library);
    return now && byRel(*now) == byRel(plan);
}

} // namespace

void retireLibrary(const std::string &library, const std::vector<item> &plan,
                   const std::function<bool(const std::string &)> &toBin) {
    if (unchanged(library, plan) && recyclable(library) && unlinkAll(paths::verbatim(library))) {
        (void)toBin(library);
    }
}
