// The rounds of a copying move: the library copied into a staging folder, then brought up to
// date again and again while the page goes on changing it, and renamed into place.
#include "ops/copy_jobs.h"
#include "ops/drive_limits.h"
#include "ops/library_hold.h"
#include "ops/move/detail/move.h"
#include "ops/page_errors.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <expected>
#include <utility>

namespace {

// A name that Windows trims when it is not reached in the \\?\ form.
bool rewritable(const std::string &rel) {
    return rel.ends_with('.') || rel.ends_with(' ');
}

// Whether rel is scope or lies beneath it; everything lies beneath "".
bool beneath(const std::string &rel, const std::string &scope) {
    return scope.empty() || rel == scope ||
           (rel.size() > scope.size() && rel.starts_with(scope) && rel[scope.size()] == '\\');
}

std::vector<item> values(const std::map<std::string, item> &byName) {
    std::vector<item> out;
    for (const auto &[rel, entry] : byName) {
        out.push_back(entry);
    }
    return out;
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

// How many rounds after the first may find changes the page did not make before the move
// gives up: the first copies everything, and each later one copies only what changed meanwhile.
constexpr int mostRounds = 5;

std::int64_t bytesOf(const std::vector<item> &plan) {
    std::int64_t bytes = 0;
    for (const item &entry : plan) {
        bytes += entry.size;
    }
    return bytes;
}

// A page's write or copy on its way to its place, gone once it is there.
bool passingFile(const std::string &rel) {
    const std::string name = paths::base(rel);
    return name.starts_with('.') && (name.ends_with(".writing") || name.ends_with(".copying"));
}

// Whether a change at rel is one of the page's: a path it changed, something beneath a folder it
// changed, or a folder made to hold what it changed.
bool pagesOwn(const std::string &rel, const std::set<std::string> &page) {
    for (std::string around = rel;;) {
        if (page.contains(around)) {
            return true;
        }
        const std::size_t slash = around.rfind('\\');
        if (slash == std::string::npos) {
            break;
        }
        around.resize(slash);
    }
    const std::string inside = rel + "\\";
    const auto next = page.lower_bound(inside);
    return next != page.end() && next->starts_with(inside);
}

// A file of the plan that the copy's drive cannot store, refused before anything is copied.
sysResult<> storable(const libraryCopy &copy, const std::vector<item> &plan) {
    for (const item &entry : plan) {
        if (const auto refused = unstorableIn(copy.dest, entry.size)) {
            return std::unexpected(systemError::own(
                refused->message(paths::readable(paths::join({copy.library, entry.rel})))));
        }
    }
    return {};
}

std::set<std::string> takeNoted(moveState &move) {
    std::set<std::string> noted = relsIn(move.library, move.log.take());
    noted.merge(std::exchange(move.noted, {}));
    return noted;
}

// One round: brings what the library holds now across, copying what the page changed meanwhile
// whatever its times say. Leaves the page's changes noted during the round, and its temporary
// files the round saw, for the next round or the switch step; answers the changes that were
// not the page's.
sysResult<std::set<std::string>> bringRound(moveState &move, bool first, stopToken stop) {
    const std::set<std::string> forced = takeNoted(move);
    const auto now = movePlan(move.copy.library);
    if (!now) {
        return std::unexpected(now.error());
    }
    if (first) {
        if (auto fits = storable(move.copy, *now); !fits) {
            return std::unexpected(fits.error());
        }
        move.job->setTotal(bytesOf(*now));
    }
    const auto changed = move.copy.bring(*move.job, "", *now, forced, stop);
    if (!changed) {
        return std::unexpected(changed.error());
    }
    move.noted = relsIn(move.library, move.log.take());
    std::set<std::string> page = forced;
    page.insert(move.noted.begin(), move.noted.end());
    move.passing.clear();
    std::set<std::string> others;
    for (const std::string &rel : *changed) {
        if (passingFile(rel)) {
            move.passing.insert(rel);
        } else if (!pagesOwn(rel, page)) {
            others.insert(rel);
        }
    }
    return others;
}

// Brings the copy up to date until a round finds only the page's changes.
sysResult<> bringRounds(moveState &move, stopToken stop) {
    if (auto copied = bringRound(move, true, stop); !copied) {
        return std::unexpected(copied.error());
    }
    for (int round = 1;; ++round) {
        const auto others = bringRound(move, false, stop);
        if (!others) {
            return std::unexpected(others.error());
        }
        if (others->empty()) {
            return {};
        }
        if (round == mostRounds) {
            if (libraryHold::holders(move.library) > 1) {
                return std::unexpected(
                    systemError::own(std::string(pageErrors::openElsewhere.message)));
            }
            return std::unexpected(systemError::own(text::format(
                moveMessage::keepsChanging,
                {paths::readable(paths::join({move.copy.library, *others->begin()}))})));
        }
    }
}

// The failure of a copy of rel, which names the file and what to do when the new place does
// not take its name.
systemError copyFailure(const std::string &library, const std::string &rel, systemError error) {
    const bool refused = error.code == ERROR_INVALID_NAME || error.code == ERROR_BAD_PATHNAME ||
                         error.code == ERROR_DIRECTORY;
    if (rewritable(rel) && refused) {
        return systemError::own(text::format(moveMessage::rewrittenName,
                                             {paths::readable(paths::join({library, rel}))}));
    }
    return error;
}

} // namespace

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
        }
    }
    for (const item *entry : due) {
        if (stop.stopRequested()) {
            held = values(had);
            return std::unexpected(systemError::own(std::string(moveMessage::stopped)));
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

void noteStep(const moveState &move, moveStep step) {
    (void)writeMoveRecord(
        {.from = move.library, .to = move.target, .step = step, .token = move.token});
}

sysResult<> copyIntoPlace(moveState &move, stopToken stop) {
    libraryCopy &copy = move.copy;
    copy.library = paths::verbatim(move.library);
    const std::string staging = paths::verbatim(stagingFolder(move.target, move.token));
    copy.dest = staging;
    noteStep(move, moveStep::staging);
    auto done = fs::mkdirAll(staging);
    if (done) {
        done = fs::writeFile(tokenFile(staging, move.token), "");
    }
    if (done) {
        done = bringRounds(move, std::move(stop));
    }
    if (done) {
        noteStep(move, moveStep::renamingStaging);
        done = fs::renameNoReplaceRetrying(staging, paths::verbatim(move.target));
    }
    if (!done) {
        (void)fs::removeAll(staging);
        return done;
    }
    copy.dest = paths::verbatim(move.target);
    // All of the library is in place, whatever was copied again or went before it was copied.
    move.job->countAllCopied();
    return done;
}
