#include "studio_move.h"

#include "dialogs_windows.h"
#include "paths.h"
#include "studio_jobs.h"
#include "studio_rules.h"
#include "text.h"

#include <algorithm>
#include <expected>
#include <memory>
#include <span>
#include <thread>

namespace {

// The refusals the user sees, after "Error: ".
namespace message {
constexpr std::string_view sameFolder = "That's where the library is already.";
constexpr std::string_view insideLibrary = "Choose a place outside the library itself.";
constexpr std::string_view targetInUse =
    "There's already a folder called \xE2\x80\x9C%s\xE2\x80\x9D with things in it there. "
    "Choose another place.";
} // namespace message

bool isClutter(const std::string &name) {
    return onlyClutter(std::span(&name, 1));
}

std::string relativeTo(const std::string &folderRel, const std::string &name) {
    return folderRel.empty() ? name : folderRel + "\\" + name;
}

SysResult<item> fileItem(std::string_view library, std::string rel) {
    auto status = fs::stat(paths::join({library, rel}));
    if (!status) {
        return std::unexpected(status.error());
    }
    return item{std::move(rel), false, status->size};
}

// Appends what the folder rel of library holds, each folder followed by its own contents.
SysResult<> walk(std::string_view library, const std::string &rel, std::vector<item> &plan) {
    auto entries = fs::readDir(paths::join({library, rel}));
    if (!entries) {
        return std::unexpected(entries.error());
    }
    for (const fs::DirEntry &entry : *entries) {
        if (isClutter(entry.name) || entry.link) {
            continue;
        }
        std::string entryRel = relativeTo(rel, entry.name);
        if (!entry.dir) {
            auto file = fileItem(library, std::move(entryRel));
            if (!file) {
                return std::unexpected(file.error());
            }
            plan.push_back(std::move(*file));
            continue;
        }
        plan.push_back({entryRel, true, 0});
        if (auto walked = walk(library, entryRel, plan); !walked) {
            return walked;
        }
    }
    return {};
}

std::int64_t totalSize(const std::vector<item> &plan) {
    std::int64_t total = 0;
    for (const item &entry : plan) {
        total += entry.size;
    }
    return total;
}

std::string stagingFolder(std::string_view target) {
    std::string name = ".";
    name += paths::base(target);
    name += ".moving";
    return paths::join({paths::dir(target), name});
}

// Folders first, so every file's folder is there before the file is copied. Files are copied
// straight to their names: the staging folder as a whole is the temporary copy.
SysResult<> fill(const std::string &library, const std::string &staging,
                 const std::vector<item> &plan, copyJob &job) {
    for (const item &entry : plan) {
        const std::string to = paths::join({staging, entry.rel});
        auto placed = entry.dir ? fs::mkdirAll(to)
                                : copyCountingInto(paths::join({library, entry.rel}), to, job);
        if (!placed) {
            return placed;
        }
    }
    return {};
}

// The plan copied into a fresh staging folder that is then renamed into place. Whatever an
// earlier failed move left in the staging folder is cleared first; on failure nothing of the
// staging folder stays.
SysResult<> placeThroughStaging(const std::string &library, const std::string &target,
                                const std::vector<item> &plan, copyJob &job) {
    const std::string staging = stagingFolder(target);
    (void)fs::removeAll(staging);
    auto placed = fs::mkdirAll(staging);
    if (placed) {
        placed = fill(library, staging, plan, job);
    }
    if (placed) {
        placed = fs::rename(staging, target);
    }
    if (!placed) {
        (void)fs::removeAll(staging);
    }
    return placed;
}

SysResult<> move(const std::string &library, const std::string &target, copyJob &job) {
    if (auto made = fs::mkdirAll(paths::dir(target)); !made) {
        return made;
    }
    if (fs::renameNoReplace(library, target)) {
        return {};
    }
    return moveByCopy(library, target, job);
}

} // namespace

std::string checkMoveTarget(std::string_view library, std::string_view target) {
    if (paths::samePath(library, target)) {
        return std::string(message::sameFolder);
    }
    if (paths::within(library, target)) {
        return std::string(message::insideLibrary);
    }
    const auto names = dirNames(target);
    if (!names) {
        return {};
    }
    if (!onlyClutter(*names)) {
        return text::format(message::targetInUse, {paths::base(target)});
    }
    (void)fs::removeAll(target);
    return {};
}

SysResult<std::vector<item>> movePlan(std::string_view library) {
    std::vector<item> plan;
    if (auto walked = walk(library, "", plan); !walked) {
        return std::unexpected(walked.error());
    }
    std::ranges::stable_partition(plan, &item::dir);
    return plan;
}

SysResult<> moveByCopy(const std::string &library, const std::string &target, copyJob &job) {
    const auto plan = movePlan(library);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    job.setTotal(totalSize(*plan));
    if (auto placed = placeThroughStaging(library, target, *plan, job); !placed) {
        return placed;
    }
    recycle(library);
    return {};
}

std::string startMove(std::string library, std::string target, std::function<void()> done) {
    auto [id, job] = newCopyJob();
    std::thread([library = std::move(library), target = std::move(target), done = std::move(done),
                 job = std::move(job)] {
        const auto moved = move(library, target, *job);
        job->finish(moved ? nullptr : &moved.error().text);
        if (moved) {
            done();
        }
    }).detach();
    return id;
}
