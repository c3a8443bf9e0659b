// Retiring the old library once a copying move has switched: to the Recycle Bin, only where
// that cannot take anything of the user's with it.
#include "ops/move/move.h"

#include "ops/move/detail/move.h"
#include "platform/paths.h"

#include <algorithm>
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

// Whether every entry of inner is in outer, a folder as a folder and a file as a file that
// ok accepts.
bool within(const std::vector<item> &inner, const std::vector<item> &outer,
            const std::function<bool(const item &in, const item &out)> &ok) {
    const std::map<std::string, item> all = byRel(outer);
    return std::ranges::all_of(inner, [&](const item &entry) {
        const auto found = all.find(entry.rel);
        return found != all.end() && found->second.dir == entry.dir &&
               (entry.dir || ok(entry, found->second));
    });
}

void toBinWhole(const std::string &folder, const std::function<bool(const std::string &)> &toBin) {
    if (recyclable(folder) && unlinkAll(paths::verbatim(folder))) {
        (void)toBin(folder);
    }
}

} // namespace

void retireLibrary(const std::string &library, const std::vector<item> &plan,
                   const std::function<bool(const std::string &)> &toBin) {
    if (unchanged(library, plan)) {
        toBinWhole(library, toBin);
    }
}

bool holdsOnlyTheMovesCopy(const std::string &library, const std::string &copy,
                           std::string_view token, bool partly) {
    if (!fs::exists(tokenFile(copy, token))) {
        return false;
    }
    auto held = movePlan(copy);
    const auto had = movePlan(library);
    if (!held || !had) {
        return false;
    }
    std::erase_if(*held, [&](const item &entry) { return entry.rel == tokenName(token); });
    return within(*held, *had, [partly](const item &in, const item &out) {
        return partly ? in.size <= out.size : in.size == out.size;
    });
}

void retireCopy(const std::string &copy, const std::function<bool(const std::string &)> &toBin) {
    toBinWhole(copy, toBin);
}

void retireMovedLibrary(const std::string &library, const std::string &moved,
                        const std::function<bool(const std::string &)> &toBin) {
    const auto had = movePlan(library);
    const auto held = movePlan(moved);
    // A copy is written after what it copies: a file of the library written later than its
    // copy, or of another size, changed after the copy was made.
    if (had && held && within(*had, *held, [](const item &in, const item &out) {
            return in.size == out.size && in.written <= out.written;
        })) {
        toBinWhole(library, toBin);
    }
}
