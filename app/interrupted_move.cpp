#include "app/interrupted_move.h"

#include "app/settings.h"
#include "ops/move/move_record.h"
#include "platform/fs.h"
#include "platform/paths.h"

#include <algorithm>

namespace {

void saveTarget(const moveRecord &record, const std::string &home) {
    if (home.empty() && !paths::samePath(savedLibrary(), record.to)) {
        (void)rememberLibrary(record.to);
    }
}

// Takes away what the move made and nothing else: the staging folder, which bears the move's
// own name, and the target only when it is the staging folder renamed into place.
void undo(const moveRecord &record) {
    if (record.step >= moveStep::staging) {
        (void)fs::removeAll(record.staging);
    }
    if (record.step == moveStep::renamingStaging && !record.copy.empty()) {
        if (const auto at = fs::identity(record.to); at && *at == record.copy) {
            (void)fs::removeAll(record.to);
        }
    }
}

// Whether the target may hold the whole library: the library or its complete copy may have
// been renamed there.
bool mayBePlaced(const moveRecord &record) {
    return record.step == moveStep::renamingLibrary || record.step == moveStep::renamingStaging;
}

} // namespace

void settleInterruptedMove(const std::string &home) {
    if (moveRecordHold::held()) {
        return;
    }
    const auto record = readMoveRecord();
    if (!record) {
        return;
    }
    // The settings are written only once the move has switched to its target.
    const bool switched = record->step == moveStep::switched ||
                          (home.empty() && paths::samePath(savedLibrary(), record->to));
    if (switched) {
        saveTarget(*record, home);
    } else if (fs::exists(record->from)) {
        undo(*record);
    } else if (mayBePlaced(*record) && fs::exists(record->to)) {
        saveTarget(*record, home);
    } else {
        // The library is out of reach and the target does not hold it: only the staging
        // folder is certainly the move's, and of no use to anyone.
        undo({.from = record->from,
              .to = record->to,
              .staging = record->staging,
              .step = std::min(record->step, moveStep::staging)});
    }
    dropMoveRecord();
}
