// The plan of a move: what of the library a copy carries, walked from the disk.
#include "ops/library_rules.h"
#include "ops/move/detail/move.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <expected>
#include <span>

namespace {

// Wraps the one name as a span of length one, so the plan leaves out exactly what
// checkMoveTarget's onlyClutter overlooks in a target folder.
bool isClutter(const std::string &name) {
    return onlyClutter(std::span(&name, 1));
}

// Whether rel lies beneath a clutter name, or is one.
bool underClutter(const std::string &rel) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rel.find('\\', start);
        // For the last part end is npos, and end - start is then far longer than what is left;
        // substr cuts it to the rest of rel.
        if (isClutter(rel.substr(start, end - start))) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

std::string relativeTo(const std::string &folderRel, const std::string &name) {
    return folderRel.empty() ? name : folderRel + "\\" + name;
}

std::wstring upper(const std::string &name) {
    std::wstring wide = text::widen(name);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return wide;
}

// The first two names among entries that differ only in letter case.
std::optional<std::pair<std::string, std::string>>
caseTwinsIn(const std::vector<fs::folderEntry> &entries) {
    // Keyed by the upper-cased name, so "Clip.mp4" and "clip.MP4" meet at "CLIP.MP4". The values
    // point into entries, which outlives the map.
    std::map<std::wstring, const std::string *> seen;
    for (const fs::folderEntry &entry : entries) {
        if (isClutter(entry.name)) {
            continue;
        }
        const auto [at, fresh] = seen.emplace(upper(entry.name), &entry.name);
        if (!fresh) {
            return std::pair(*at->second, entry.name);
        }
    }
    return std::nullopt;
}

// Passes a failed stat on unchanged, since walk tells a file that has gone from other failures by
// its code.
sysResult<item> fileItem(std::string_view library, std::string rel) {
    auto status = fs::stat(paths::join({library, rel}));
    if (!status) {
        return std::unexpected(status.error());
    }
    return item{std::move(rel), false, status->size, status->written};
}

// Appends what the folder rel of library holds, each folder followed by its own contents.
sysResult<> walk(std::string_view library, const std::string &rel, std::vector<item> &plan) {
    auto entries = fs::readDir(paths::join({library, rel}));
    if (!entries) {
        return std::unexpected(entries.error());
    }
    if (const auto twins = caseTwinsIn(*entries)) {
        return std::unexpected(systemError::own(
            text::format(moveMessage::caseTwins,
                         {relativeTo(rel, twins->first), relativeTo(rel, twins->second)})));
    }
    for (const fs::folderEntry &entry : *entries) {
        // A clutter folder is skipped with everything beneath it, while a name like one of the
        // program's own temporaries is skipped only for a file.
        if (isClutter(entry.name) || (!entry.dir && isOwnTemporary(rel, entry.name))) {
            continue;
        }
        std::string entryRel = relativeTo(rel, entry.name);
        // Tested before dir, so that a link to a folder is refused and never walked into, where it
        // could lead out of the library or back round into it.
        if (entry.link) {
            return std::unexpected(
                systemError::own(text::format(moveMessage::holdsLink, {entryRel})));
        }
        if (!entry.dir) {
            auto file = fileItem(library, std::move(entryRel));
            if (!file && file.error().notFound()) {
                // Gone since the listing, as a save's temporary file goes: nothing to carry.
                continue;
            }
            if (!file) {
                return std::unexpected(file.error());
            }
            plan.push_back(std::move(*file));
            continue;
        }
        // Folders carry no size or time: comparing two plans then shows a folder as changed only
        // when it appears, goes or turns into a file, not when something inside it is written.
        plan.push_back({entryRel, true, 0, 0});
        if (auto walked = walk(library, entryRel, plan); !walked) {
            return walked;
        }
    }
    return {};
}

} // namespace

sysResult<std::vector<item>> movePlan(std::string_view library) {
    std::vector<item> plan;
    if (auto walked = walk(paths::verbatim(library), "", plan); !walked) {
        return std::unexpected(walked.error());
    }
    // Folders first, so that each exists before a file is copied into it. Being stable, it keeps
    // parents ahead of children: a, a\x, a\b, c becomes a, a\b, a\x, c when a and a\b are folders.
    std::ranges::stable_partition(plan, &item::dir);
    return plan;
}

// Plans rel alone, with what lies beneath it. Clutter or a path that has gone gives an empty plan
// rather than an error; libraryCopy::bring, given that plan with rel as its scope, removes what
// the copy holds there.
sysResult<std::vector<item>> planAt(const std::string &library, const std::string &rel) {
    if (rel.empty()) {
        return movePlan(library);
    }
    std::vector<item> plan;
    if (underClutter(rel)) {
        return plan;
    }
    auto status = fs::stat(paths::join({library, rel}));
    if (!status) {
        if (status.error().notFound()) {
            return plan;
        }
        return std::unexpected(status.error());
    }
    if (!status->dir) {
        plan.push_back({rel, false, status->size, status->written});
        return plan;
    }
    plan.push_back({rel, true, 0, 0});
    if (auto walked = walk(library, rel, plan); !walked) {
        return std::unexpected(walked.error());
    }
    return plan;
}

// Sorted by rel, so two plans compare equal whatever order their walks listed the entries in.
std::map<std::string, item> byRel(const std::vector<item> &plan) {
    std::map<std::string, item> out;
    for (const item &entry : plan) {
        out.emplace(entry.rel, entry);
    }
    return out;
}

std::set<std::string> relsIn(const std::string &library, const std::set<std::string> &noted) {
    std::set<std::string> rels;
    for (const std::string &path : noted) {
        // Drops paths that are not below the library, and the library itself, whose rel is empty.
        if (auto rel = paths::below(library, path); rel && !rel->empty()) {
            rels.insert(std::move(*rel));
        }
    }
    return rels;
}
