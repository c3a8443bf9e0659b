#include "app/interrupted_move.h"

#include "app/settings.h"
#include "ops/move/move_record.h"
#include "platform/fs.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// A library moved from lib\Reelkeep to drive\Reelkeep through the staging folder
// drive\.Reelkeep.moving, the settings naming the library, and the program ended at some step.
struct interruptedMove {
    scratch::Dir dir;
    scopedVariable appData{L"AppData", dir / "Roaming"};
    std::string library = dir / "lib\\Reelkeep";
    std::string target = dir / "drive\\Reelkeep";
    std::string staging = dir / "drive\\.Reelkeep.moving";

    interruptedMove() {
        scratch::put(library + "\\video\\Match.mp4", "match");
        scratch::folder(dir / "drive");
        EXPECT_TRUE(rememberLibrary(library));
    }

    void record(moveStep step, std::string copy = {}) {
        ASSERT_TRUE(writeMoveRecord({library, target, staging, step, std::move(copy)}));
    }

    // The staging folder, filled with the copy, and its identity.
    std::string stage() {
        scratch::put(staging + "\\video\\Match.mp4", "match");
        return fs::identity(staging).value();
    }

    void rename(const std::string &from, const std::string &to) {
        ASSERT_TRUE(fs::rename(from, to));
    }
};

TEST(SettleInterruptedMove, FinishesOrUndoesTheMoveAsFarAsItWent) {
    struct Case {
        const char *name;
        std::function<void(interruptedMove &)> endedAt;
        bool libraryThere;
        bool targetThere;
        bool savedTarget; // the settings name the target; otherwise the library
    };
    const Case cases[] = {
        {"before its first change", [](interruptedMove &m) { m.record(moveStep::started); }, true,
         false, false},
        {"just before the library's rename",
         [](interruptedMove &m) { m.record(moveStep::renamingLibrary); }, true, false, false},
        {"after the library's rename, before the switch",
         [](interruptedMove &m) {
             m.record(moveStep::renamingLibrary);
             m.rename(m.library, m.target);
         },
         false, true, true},
        {"while the staging folder was filled",
         [](interruptedMove &m) {
             m.record(moveStep::staging);
             m.stage();
         },
         true, false, false},
        {"just before the staging folder's rename",
         [](interruptedMove &m) { m.record(moveStep::renamingStaging, m.stage()); }, true, false,
         false},
        {"after the staging folder's rename, before the switch",
         [](interruptedMove &m) {
             m.record(moveStep::renamingStaging, m.stage());
             m.rename(m.staging, m.target);
         },
         true, false, false},
        {"after the settings were written, before the record said so",
         [](interruptedMove &m) {
             m.record(moveStep::renamingStaging, m.stage());
             m.rename(m.staging, m.target);
             ASSERT_TRUE(rememberLibrary(m.target));
         },
         true, true, true},
        {"after the switch",
         [](interruptedMove &m) {
             m.stage();
             m.rename(m.staging, m.target);
             ASSERT_TRUE(rememberLibrary(m.target));
             m.record(moveStep::switched);
         },
         true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interruptedMove move;
        c.endedAt(move);
        settleInterruptedMove("");
        EXPECT_EQ(savedLibrary(), c.savedTarget ? move.target : move.library);
        EXPECT_EQ(scratch::exists(move.library), c.libraryThere);
        EXPECT_EQ(scratch::exists(move.target), c.targetThere);
        for (const std::string &kept : {move.library, move.target}) {
            if (scratch::exists(kept)) {
                EXPECT_EQ(scratch::get(kept + "\\video\\Match.mp4"), "match") << kept;
            }
        }
        EXPECT_FALSE(scratch::exists(move.staging));
        EXPECT_FALSE(readMoveRecord());
        EXPECT_FALSE(scratch::exists(moveRecordFile()));
    }
}

// Only what the record says the move made goes: a folder someone else put at the target, where
// the staging folder's rename would have gone, stays.
TEST(SettleInterruptedMove, NeverTakesAnotherFolderAtTheTargetForTheMovesCopy) {
    interruptedMove move;
    move.record(moveStep::renamingStaging, move.stage());
    scratch::put(move.target + "\\theirs.txt", "not the move's");
    settleInterruptedMove("");
    EXPECT_EQ(scratch::get(move.target + "\\theirs.txt"), "not the move's");
    EXPECT_FALSE(scratch::exists(move.staging));
    EXPECT_EQ(savedLibrary(), move.library);
}

// A library on a drive that is not plugged in: the move's copy is of no use, and the settings
// stay for the user to be asked about.
TEST(SettleInterruptedMove, ALibraryOutOfReachKeepsTheSettingsAndLosesOnlyTheStagingFolder) {
    interruptedMove move;
    move.record(moveStep::staging);
    move.stage();
    move.rename(move.library, move.dir / "unplugged");
    settleInterruptedMove("");
    EXPECT_EQ(savedLibrary(), move.library);
    EXPECT_FALSE(scratch::exists(move.staging));
    EXPECT_FALSE(readMoveRecord());
}

TEST(SettleInterruptedMove, LeavesAMoveAnotherWindowIsRunningAlone) {
    interruptedMove move;
    move.record(moveStep::renamingStaging, move.stage());
    const moveRecordHold running;
    settleInterruptedMove("");
    EXPECT_TRUE(scratch::exists(move.staging));
    EXPECT_TRUE(readMoveRecord());
}

TEST(SettleInterruptedMove, UnderReelkeepHomeNeverWritesTheSettings) {
    interruptedMove move;
    move.record(moveStep::renamingLibrary);
    move.rename(move.library, move.target);
    settleInterruptedMove(move.library);
    EXPECT_EQ(savedLibrary(), move.library);
    EXPECT_FALSE(readMoveRecord());
}

} // namespace
