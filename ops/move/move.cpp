// The move as a whole: the target judged, then the library renamed or copied into place, the
// switch asked for, and the old library retired, as one job the page polls.
#include "ops/move/move.h"

#include "ops/copy_jobs.h"
#include "ops/library_rules.h"
#include "ops/move/detail/move.h"
#include "ops/temporaries.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <memory>

namespace {

// Puts the library at the target: renamed within one volume, copied across otherwise. The
// move's first change to the disk is made here.
sysResult<> prepare(moveState &move, stopToken stop) {
    // What a killed window left of its adds and copies goes first: renamed along with the
    // library, it would lie where its journal entry no longer finds it.
    temporaries::reclaim(temporaries::journalFolder());
    noteStep(move, moveStep::started);
    if (auto made = fs::mkdirAll(paths::dir(move.target)); !made) {
        return made;
    }
    noteStep(move, moveStep::renamingLibrary);
    if (fs::renameNoReplace(move.library, move.target)) {
        move.renamed = true;
        return {};
    }
    return copyIntoPlace(move, std::move(stop));
}

// The move from its first change to the disk to its end: how it ended ("" once switched and the
// old library retired), or nothing when the owner stopped before the switch step settled.
std::optional<std::string> carryOut(const std::shared_ptr<moveState> &move,
                                    const switchRequest &onSwitch, const stopToken &stop) {
    if (auto prepared = prepare(*move, stop); !prepared) {
        return paths::readable(prepared.error().text());
    }
    onSwitch(move->target, stepOf(move));
    auto outcome = awaitSwitch(*move, stop);
    if (outcome && outcome->empty() && !move->renamed) {
        retireLibrary(move->library, move->copy.held);
    }
    return outcome;
}

void runMove(const std::shared_ptr<moveState> &move, const switchRequest &onSwitch,
             const stopToken &stop) {
    const auto outcome = carryOut(move, onSwitch, stop);
    if (!outcome) {
        return;
    }
    // The library is where the settings say, whichever way the move ended.
    dropMoveRecord();
    move->job->finish(outcome->empty() ? nullptr : &*outcome);
}

} // namespace

std::optional<std::string> checkMoveTarget(std::string_view library, std::string_view target) {
    if (paths::samePath(library, target)) {
        return std::string(moveMessage::sameFolder);
    }
    if (paths::within(library, target)) {
        return std::string(moveMessage::insideLibrary);
    }
    if (paths::within(target, library)) {
        return std::string(moveMessage::holdsLibrary);
    }
    if (const auto status = fs::stat(target); status && !status->dir) {
        return text::format(moveMessage::targetIsFile, {target});
    }
    const auto names = dirNames(target);
    if (!names) {
        return std::nullopt;
    }
    if (!onlyClutter(*names)) {
        return text::format(moveMessage::targetInUse, {paths::base(target)});
    }
    (void)fs::removeAll(target);
    return std::nullopt;
}

std::string startMove(background &owner, std::string library, std::string target, libraryWork work,
                      moveRecordHold hold, switchRequest onSwitch) {
    auto [id, job] = newCopyJob(owner);
    auto move = std::make_shared<moveState>(std::move(library), std::move(target), std::move(job),
                                            std::move(work), owner.changes());
    move->recordHold = std::move(hold);
    owner.startCopy([move = std::move(move), onSwitch = std::move(onSwitch)](stopToken stop) {
        runMove(move, onSwitch, stop);
    });
    return id;
}
