#include "ops/move.h"

#include "ops/copy_jobs.h"
#include "ops/library_rules.h"
#include "platform/paths.h"
#include "platform/recycle.h"
#include "platform/text.h"

#include <algorithm>
#include <expected>
#include <memory>
#include <span>

namespace {

// The refusals the user sees, after "Error: ".
namespace message {
constexpr std::string_view sameFolder = "That's where the library is already.";
constexpr std::string_view insideLibrary = "Choose a place outside the library itself.";
constexpr std::string_view holdsLibrary =
    "That folder holds the library. Choose a place outside it.";
constexpr std::string_view targetInUse =
    "There's already a folder called \xE2\x80\x9C%s\xE2\x80\x9D with things in it there. "
    "Choose another place.";
constexpr std::string_view holdsLink =
    "Your library holds a link, %s. Move what it points to into the library, or remove the "
    "link, then try again.";
constexpr std::string_view stopped = "The move was stopped.";
} // namespace message

bool isClutter(const std::string &name) {
    return onlyClutter(std::span(&name, 1));
}

std::string relativeTo(const std::string &folderRel, const std::string &name) {
    return folderRel.empty() ? name : folderRel + "\\" + name;
}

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
    for (const fs::folderEntry &entry : *entries) {
        if (isClutter(entry.name)) {
            continue;
        }
        std::string entryRel = relativeTo(rel, entry.name);
        if (entry.link) {
            return std::unexpected(systemError{text::format(message::holdsLink, {entryRel})});
        }
        if (!entry.dir) {
            auto file = fileItem(library, std::move(entryRel));
            if (!file) {
                return std::unexpected(file.error());
            }
            plan.push_back(std::move(*file));
            continue;
        }
        plan.push_back({entryRel, true, 0, 0});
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
    return fs::temporaryName(target, ".", ".moving");
}

// Folders first, so every file's folder is there before the file is copied. Files are copied
// straight to their names: the staging folder as a whole is the temporary copy. A stop asked
// for ends the copy between two entries, before the library has been touched.
sysResult<> fill(const std::string &library, const std::string &staging,
                 const std::vector<item> &plan, copyJob &job, std::stop_token stop) {
    for (const item &entry : plan) {
        if (stop.stop_requested()) {
            return std::unexpected(systemError{std::string(message::stopped)});
        }
        const std::string to = paths::join({staging, entry.rel});
        auto placed = entry.dir
                          ? fs::mkdirAll(to)
                          : copyCountingInto(paths::join({library, entry.rel}), to, job, stop);
        if (!placed) {
            return placed;
        }
    }
    return {};
}

// The plan copied into a fresh staging folder that is then renamed into place. Whatever an
// earlier failed move left in the staging folder is cleared first; on failure nothing of the
// staging folder stays.
sysResult<> placeThroughStaging(const std::string &library, const std::string &target,
                                const std::vector<item> &plan, copyJob &job, std::stop_token stop) {
    const std::string staging = stagingFolder(target);
    (void)fs::removeAll(staging);
    auto placed = fs::mkdirAll(staging);
    if (placed) {
        placed = fill(library, staging, plan, job, stop);
    }
    if (placed) {
        placed = fs::renameRetrying(staging, target);
    }
    if (!placed) {
        (void)fs::removeAll(staging);
    }
    return placed;
}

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
    return now && *now == plan;
}

sysResult<> move(const std::string &library, const std::string &target, copyJob &job,
                 std::stop_token stop) {
    if (auto made = fs::mkdirAll(paths::dir(target)); !made) {
        return made;
    }
    if (fs::renameNoReplace(library, target)) {
        return {};
    }
    return moveByCopy(library, target, job, std::move(stop));
}

} // namespace

std::optional<std::string> checkMoveTarget(std::string_view library, std::string_view target) {
    if (paths::samePath(library, target)) {
        return std::string(message::sameFolder);
    }
    if (paths::within(library, target)) {
        return std::string(message::insideLibrary);
    }
    if (paths::within(target, library)) {
        return std::string(message::holdsLibrary);
    }
    const auto names = dirNames(target);
    if (!names) {
        return std::nullopt;
    }
    if (!onlyClutter(*names)) {
        return text::format(message::targetInUse, {paths::base(target)});
    }
    (void)fs::removeAll(target);
    return std::nullopt;
}

sysResult<std::vector<item>> movePlan(std::string_view library) {
    std::vector<item> plan;
    if (auto walked = walk(library, "", plan); !walked) {
        return std::unexpected(walked.error());
    }
    std::ranges::stable_partition(plan, &item::dir);
    return plan;
}

sysResult<> moveByCopy(const std::string &library, const std::string &target, copyJob &job,
                       std::stop_token stop) {
    const auto plan = movePlan(library);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    job.setTotal(totalSize(*plan));
    if (auto placed = placeThroughStaging(library, target, *plan, job, std::move(stop)); !placed) {
        return placed;
    }
    retireLibrary(library, *plan);
    return {};
}

void retireLibrary(const std::string &library, const std::vector<item> &plan) {
    if (unchanged(library, plan) && recyclable(library) && unlinkAll(library)) {
        recycle(library);
    }
}

std::string startMove(background &owner, std::string library, std::string target, libraryWork work,
                      std::function<void()> done) {
    auto [id, job] = newCopyJob(owner);
    owner.startCopy([library = std::move(library), target = std::move(target),
                     done = std::move(done), job = std::move(job),
                     work = std::move(work)](std::stop_token stop) {
        const auto moved = move(library, target, *job, std::move(stop));
        job->finish(moved ? nullptr : &moved.error().text);
        if (moved) {
            done();
        }
    });
    return id;
}
