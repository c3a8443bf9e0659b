// The rounds of a copying move: the library copied into a staging folder, then brought up to
// date again and again while the page goes on changing it, and renamed into place.
#include "ops/copy_jobs.h"
#include "ops/detail/move.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <expected>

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
            total += entry.size;
        }
    }
    job.setTotal(total);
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

std::string stagingFolder(std::string_view target) {
    return fs::temporaryName(target, ".", ".moving");
}

sysResult<> copyIntoPlace(moveState &move, stopToken stop) {
    libraryCopy &copy = move.copy;
    copy.library = paths::verbatim(move.library);
    const std::string staging = paths::verbatim(stagingFolder(move.target));
    copy.dest = staging;
    noteStep(move, moveStep::staging);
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
        // Named by what a rename keeps, so that only this copy is ever taken for the move's.
        noteStep(move, moveStep::renamingStaging, fs::identity(staging).value_or(""));
        done = fs::renameNoReplaceRetrying(staging, paths::verbatim(move.target));
    }
    if (!done) {
        (void)fs::removeAll(staging);
        return done;
    }
    copy.dest = paths::verbatim(move.target);
    return done;
}
