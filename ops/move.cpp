#include "ops/move.h"

#include "ops/copy_jobs.h"
#include "ops/detail/move.h"
#include "ops/library_rules.h"
#include "ops/page_changes.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <condition_variable>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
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
constexpr std::string_view targetIsFile =
    "There's a file where the library would go, %s. Move or rename that file, or choose "
    "another place.";
constexpr std::string_view holdsLink =
    "Your library holds a link, %s. Move what it points to into the library, or remove the "
    "link, then try again.";
constexpr std::string_view caseTwins =
    "Your library holds %s and %s, whose names differ only in letter case. Rename one of them, "
    "then try again.";
constexpr std::string_view rewrittenName =
    "Couldn't move %s: the new place doesn't take a name that ends in a dot or a space. Rename "
    "it in the library, then try again.";
constexpr std::string_view stopped = "The move was stopped.";
} // namespace message

bool isClutter(const std::string &name) {
    return onlyClutter(std::span(&name, 1));
}

// Whether rel lies beneath a clutter name, or is one.
bool underClutter(const std::string &rel) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rel.find('\\', start);
        if (isClutter(rel.substr(start, end - start))) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

// Whether rel is scope or lies beneath it; everything lies beneath "".
bool beneath(const std::string &rel, const std::string &scope) {
    return scope.empty() || rel == scope ||
           (rel.size() > scope.size() && rel.starts_with(scope) && rel[scope.size()] == '\\');
}

std::string relativeTo(const std::string &folderRel, const std::string &name) {
    return folderRel.empty() ? name : folderRel + "\\" + name;
}

// A name that Windows trims when it is not reached in the \\?\ form.
bool rewritable(const std::string &rel) {
    return rel.ends_with('.') || rel.ends_with(' ');
}

std::wstring upper(const std::string &name) {
    std::wstring wide = text::widen(name);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return wide;
}

// The first two names among entries that differ only in letter case.
std::optional<std::pair<std::string, std::string>>
caseTwinsIn(const std::vector<fs::folderEntry> &entries) {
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
        return std::unexpected(systemError::own(text::format(
            message::caseTwins, {relativeTo(rel, twins->first), relativeTo(rel, twins->second)})));
    }
    for (const fs::folderEntry &entry : *entries) {
        if (isClutter(entry.name)) {
            continue;
        }
        std::string entryRel = relativeTo(rel, entry.name);
        if (entry.link) {
            return std::unexpected(systemError::own(text::format(message::holdsLink, {entryRel})));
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
        plan.push_back({entryRel, true, 0, 0});
        if (auto walked = walk(library, entryRel, plan); !walked) {
            return walked;
        }
    }
    return {};
}

// What library (in the \\?\ form) holds now at and beneath rel, as a plan has it: nothing for
// what is gone or clutter.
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

std::map<std::string, item> byRel(const std::vector<item> &plan) {
    std::map<std::string, item> out;
    for (const item &entry : plan) {
        out.emplace(entry.rel, entry);
    }
    return out;
}

std::vector<item> values(const std::map<std::string, item> &byName) {
    std::vector<item> out;
    for (const auto &[rel, entry] : byName) {
        out.push_back(entry);
    }
    return out;
}

// The library paths among noted, relative to library; the others are another library's.
std::set<std::string> relsIn(const std::string &library, const std::set<std::string> &noted) {
    std::set<std::string> rels;
    for (const std::string &path : noted) {
        if (auto rel = paths::below(library, path); rel && !rel->empty()) {
            rels.insert(std::move(*rel));
        }
    }
    return rels;
}

std::string stagingFolder(std::string_view target) {
    return fs::temporaryName(target, ".", ".moving");
}

// Whether the file the walk saw as walked is gone or has another size or time now.
bool changedSinceWalk(const std::string &path, const item &walked) {
    const auto status = fs::stat(path);
    if (!status) {
        return status.error().notFound();
    }
    return status->size != walked.size || status->written != walked.written;
}

// A file changed by itself may lie in a folder that the copy does not hold yet.
sysResult<> folderFor(const std::string &rel, const std::string &to,
                      const std::map<std::string, item> &held) {
    const std::size_t slash = rel.rfind('\\');
    if (slash == std::string::npos || held.contains(rel.substr(0, slash))) {
        return {};
    }
    return fs::mkdirAll(paths::dir(to));
}

// The failure of a copy of rel, which names the file and what to do when the new place does
// not take its name.
systemError copyFailure(const std::string &library, const std::string &rel, systemError error) {
    const bool refused = error.code == ERROR_INVALID_NAME || error.code == ERROR_BAD_PATHNAME ||
                         error.code == ERROR_DIRECTORY;
    if (rewritable(rel) && refused) {
        return systemError::own(
            text::format(message::rewrittenName, {paths::readable(paths::join({library, rel}))}));
    }
    return error;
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
    return now && byRel(*now) == byRel(plan);
}

// A move between its thread and its switch step. The claim on the library and the log of the
// page's changes live here for as long as either needs them, so that the claim lasts until the
// switch step has run or can no longer run.
struct moveState {
    std::string library; // as the user knows it
    std::string target;
    std::shared_ptr<copyJob> job;
    libraryWork work;
    pageChangeFeed changes;
    pageChanges log{changes};
    libraryCopy copy{};
    bool renamed = false;

    std::mutex mu{};
    std::condition_variable settledChange{};
    std::optional<std::string> outcome{}; // how the switch step ended, "" when it switched
};

// Copies the library into a fresh staging folder until a round finds nothing new but the
// page's own changes, which the switch step brings across again, then renames it into place.
// Whatever an earlier failed move left in the staging folder is cleared first; on failure
// nothing of the staging folder stays. A stop asked for ends the copy between two entries.
sysResult<> copyIntoPlace(moveState &move, stopToken stop) {
    libraryCopy &copy = move.copy;
    copy.library = paths::verbatim(move.library);
    const std::string staging = paths::verbatim(stagingFolder(move.target));
    copy.dest = staging;
    (void)fs::removeAll(staging);
    auto done = fs::mkdirAll(staging);
    for (bool settled = false; done && !settled;) {
        const std::set<std::string> recorded = relsIn(move.library, move.log.take());
        const auto now = movePlan(copy.library);
        if (!now) {
            done = std::unexpected(now.error());
            break;
        }
        const auto changed = copy.bring(*move.job, "", *now, recorded, stop);
        if (!changed) {
            done = std::unexpected(changed.error());
            break;
        }
        settled = std::ranges::includes(recorded, *changed);
    }
    if (done) {
        done = fs::renameNoReplaceRetrying(staging, paths::verbatim(move.target));
    }
    if (!done) {
        (void)fs::removeAll(staging);
        return done;
    }
    copy.dest = paths::verbatim(move.target);
    return done;
}

sysResult<> prepare(moveState &move, stopToken stop) {
    if (auto made = fs::mkdirAll(paths::dir(move.target)); !made) {
        return made;
    }
    if (fs::renameNoReplace(move.library, move.target)) {
        move.renamed = true;
        return {};
    }
    return copyIntoPlace(move, std::move(stop));
}

// The page's last changes, brought across on the UI thread where no page call can come between
// them and the switch.
std::string bringLastChanges(moveState &move) {
    if (move.renamed) {
        return {};
    }
    for (const std::string &rel : relsIn(move.library, move.log.take())) {
        const auto now = planAt(move.copy.library, rel);
        auto brought =
            now ? move.copy.bring(*move.job, rel, *now, {rel}) : std::unexpected(now.error());
        if (!brought) {
            return paths::readable(brought.error().text());
        }
    }
    return {};
}

// A switch that was not made leaves the library where it was and no new copy behind.
void undo(moveState &move) {
    if (move.renamed) {
        (void)fs::renameNoReplace(move.target, move.library);
    } else {
        (void)fs::removeAll(paths::verbatim(move.target));
    }
}

switchStep stepOf(const std::shared_ptr<moveState> &move) {
    return {
        .ready = [move] { return bringLastChanges(*move); },
        .settled =
            [move](const std::string &error) {
                if (!error.empty()) {
                    undo(*move);
                }
                const std::lock_guard lock(move->mu);
                move->outcome = error;
                move->settledChange.notify_all();
            },
    };
}

// How the switch step ended; nothing when the owner stopped first (the window closed, and the
// step may yet run once the owner has ended).
std::optional<std::string> awaitSwitch(moveState &move, const stopToken &stop) {
    const stopCallback wake(stop, [&move] {
        const std::lock_guard lock(move.mu);
        move.settledChange.notify_all();
    });
    std::unique_lock lock(move.mu);
    move.settledChange.wait(lock, [&] { return move.outcome.has_value() || stop.stopRequested(); });
    return move.outcome;
}

void runMove(const std::shared_ptr<moveState> &move, const switchRequest &onSwitch,
             stopToken stop) {
    if (auto prepared = prepare(*move, stop); !prepared) {
        const std::string error = paths::readable(prepared.error().text());
        move->job->finish(&error);
        return;
    }
    onSwitch(move->target, stepOf(move));
    const auto outcome = awaitSwitch(*move, stop);
    if (!outcome) {
        return;
    }
    if (!outcome->empty()) {
        move->job->finish(&*outcome);
        return;
    }
    if (!move->renamed) {
        retireLibrary(move->library, move->copy.held);
    }
    move->job->finish();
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
    if (const auto status = fs::stat(target); status && !status->dir) {
        return text::format(message::targetIsFile, {target});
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
    if (auto walked = walk(paths::verbatim(library), "", plan); !walked) {
        return std::unexpected(walked.error());
    }
    std::ranges::stable_partition(plan, &item::dir);
    return plan;
}

sysResult<std::set<std::string>> libraryCopy::bring(copyJob &job, const std::string &scope,
                                                    const std::vector<item> &now,
                                                    const std::set<std::string> &forced,
                                                    stopToken stop) {
    std::map<std::string, item> had = byRel(held);
    const std::map<std::string, item> fresh = byRel(now);
    std::set<std::string> changed;
    for (auto it = had.begin(); it != had.end();) {
        const auto found = fresh.find(it->first);
        if (!beneath(it->first, scope) ||
            (found != fresh.end() && found->second.dir == it->second.dir)) {
            ++it;
            continue;
        }
        if (auto removed = fs::removeAll(paths::join({dest, it->first})); !removed) {
            return std::unexpected(removed.error());
        }
        changed.insert(it->first);
        it = had.erase(it);
    }
    std::vector<const item *> due;
    for (const item &entry : now) {
        const auto before = had.find(entry.rel);
        if (before == had.end() || before->second != entry ||
            (!entry.dir && forced.contains(entry.rel))) {
            due.push_back(&entry);
            total += entry.size;
        }
    }
    job.setTotal(total);
    for (const item *entry : due) {
        if (stop.stopRequested()) {
            held = values(had);
            return std::unexpected(systemError::own(std::string(message::stopped)));
        }
        const std::string to = paths::join({dest, entry->rel});
        auto placed = entry->dir ? fs::mkdirAll(to) : folderFor(entry->rel, to, had);
        if (placed && !entry->dir) {
            placed = copyCountingInto(paths::join({library, entry->rel}), to, job, stop);
            if (!placed && changedSinceWalk(paths::join({library, entry->rel}), *entry)) {
                // Gone or rewritten while it was copied (a save's temporary file is both): the
                // copy holds none of it, and another round copies what is there then.
                (void)fs::remove(to);
                had.erase(entry->rel);
                changed.insert(entry->rel);
                continue;
            }
        }
        if (!placed) {
            held = values(had);
            return std::unexpected(copyFailure(library, entry->rel, placed.error()));
        }
        had[entry->rel] = *entry;
        changed.insert(entry->rel);
    }
    held = values(had);
    return changed;
}

void retireLibrary(const std::string &library, const std::vector<item> &plan,
                   const std::function<bool(const std::string &)> &toBin) {
    if (unchanged(library, plan) && recyclable(library) && unlinkAll(paths::verbatim(library))) {
        (void)toBin(library);
    }
}

std::string startMove(background &owner, std::string library, std::string target, libraryWork work,
                      switchRequest onSwitch) {
    auto [id, job] = newCopyJob(owner);
    auto move = std::make_shared<moveState>(std::move(library), std::move(target), std::move(job),
                                            std::move(work), owner.changes());
    owner.startCopy([move = std::move(move), onSwitch = std::move(onSwitch)](stopToken stop) {
        runMove(move, onSwitch, std::move(stop));
    });
    return id;
}
