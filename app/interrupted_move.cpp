#include "app/interrupted_move.h"

#include "app/install.h"
#include "app/settings.h"
#include "ops/move/move.h"
#include "ops/move/move_record.h"
#include "platform/fs.h"
#include "platform/paths.h"

#include <algorithm>
#include <initializer_list>

namespace {

using binning = std::function<bool(const std::string &)>;

// The libraries nothing may take away: the moved one, the saved one and the one about to open.
struct spared {
    std::string from;
    std::string saved;
    std::string opening;

    bool covers(const std::string &path) const {
        return std::ranges::any_of(
            std::initializer_list<const std::string *>{&from, &saved, &opening},
            [&path](const std::string *kept) {
                return !kept->empty() &&
                       (paths::samePath(*kept, path) || paths::within(path, *kept));
            });
    }
};

// The staging folder goes when it is empty or provably holds nothing but the move's partial
// copy; what the user put there stays.
void undoStaging(const moveRecord &record, const spared &kept) {
    const std::string staging = stagingFolder(record.to, record.token);
    if (kept.covers(staging) || !fs::exists(staging)) {
        return;
    }
    if (holdsOnlyTheMovesCopy(record.from, staging, record.token, true)) {
        (void)fs::removeAll(paths::verbatim(staging));
    } else {
        (void)fs::remove(staging);
    }
}

// The copy the move may have renamed into place is taken away only while it holds nothing but
// that copy, and then only as far as the Recycle Bin.
void undoPlacedCopy(const moveRecord &record, const spared &kept, const binning &toBin) {
    if (!kept.covers(record.to) &&
        holdsOnlyTheMovesCopy(record.from, record.to, record.token, false)) {
        retireCopy(record.to, toBin);
    }
}

void undo(const moveRecord &record, const spared &kept, const binning &toBin) {
    if (record.step >= moveStep::staging) {
        undoStaging(record, kept);
    }
    if (record.step == moveStep::renamingStaging) {
        undoPlacedCopy(record, kept, toBin);
    }
}

// The move reached its target: the settings follow, the copy's mark goes, and a library the
// move had copied is retired as the move would have retired it.
void finish(const moveRecord &record, const std::string &home, const spared &kept,
            const binning &toBin) {
    if (home.empty() && !paths::samePath(kept.saved, record.to)) {
        (void)rememberLibrary(record.to);
    }
    (void)fs::remove(tokenFile(paths::verbatim(record.to), record.token));
    if (record.step == moveStep::retiring && fs::exists(record.from) &&
        !paths::samePath(record.from, kept.opening) && !paths::within(record.from, record.to)) {
        retireMovedLibrary(record.from, record.to, toBin);
    }
}

// Whether the target may hold the whole library: the library or its complete copy may have
// been renamed there.
bool mayBePlaced(const moveRecord &record) {
    return record.step == moveStep::renamingLibrary || record.step == moveStep::renamingStaging;
}

} // namespace

void settleInterruptedMove(const std::string &home, const std::string &profile,
                           const binning &toBin) {
    if (moveRecordHold::held()) {
        return;
    }
    const auto record = readMoveRecord();
    if (!record) {
        return;
    }
    const std::string saved = savedLibrary();
    const std::string current = libraryFor(profile, home, saved);
    // Another start's move (one under REELKEEP_HOME, or before the settings were changed) is
    // left for that start.
    const bool toCurrent = paths::samePath(record->to, current);
    if (!toCurrent && !paths::samePath(record->from, current)) {
        return;
    }
    if (toCurrent || record->step >= moveStep::switched) {
        finish(*record, home, {record->from, saved, record->to}, toBin);
    } else if (fs::exists(record->from)) {
        undo(*record, {record->from, saved, record->from}, toBin);
    } else if (mayBePlaced(*record) && fs::exists(record->to)) {
        finish(*record, home, {record->from, saved, record->to}, toBin);
    } else {
        // The library is out of reach (a drive not plugged in): nothing can be proved the
        // move's, so the record stays for a start that finds the library again.
        return;
    }
    dropMoveRecord();
}
