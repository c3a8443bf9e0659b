#include "ops/bridge.h"
#include "ops/jobs.h"
#include "ops/library_ops.h"
#include "ops/move/move_record.h"
#include "ops/work.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

// The library ops are answered by exact name; another spelling is no op at all.
TEST(StudioOp, ClaimsExactlyTheLibraryOps) {
    std::vector<std::string_view> names;
    for (const op &row : libraryOps()) {
        names.push_back(row.name);
    }
    EXPECT_THAT(names, testing::UnorderedElementsAre("addFiles", "addStatus", "moveStatus",
                                                     "chooseLibrary", "moveLibrary"));
    background owner;
    Bridge bridge;
    bridge.Root = "C:\\library";
    bridge.Work = &owner;
    for (const std::string op : {"addStatus", "moveStatus"}) {
        EXPECT_EQ(bridge.Handle({{"op", op}, {"id", "nope"}}),
                  pageAnswer(std::unexpected(std::string("NotFoundError: no such job"))))
            << op;
    }
    for (const std::string op : {"chooseLibrary", "moveLibrary"}) {
        EXPECT_EQ(bridge.Handle({{"op", op}}),
                  pageAnswer(std::unexpected(std::string("Error: not available"))))
            << op;
    }
    EXPECT_EQ(
        bridge.Handle({{"op", "addFiles"}, {"inbox", ".."}}),
        pageAnswer(std::unexpected(std::string("SecurityError: outside the Reelkeep folder"))));
    for (const std::string op : {"AddFiles", "addstatus", "MoveStatus", ""}) {
        EXPECT_EQ(bridge.Handle({{"op", op}}),
                  pageAnswer(std::unexpected("Error: unknown operation " + op)))
            << op;
    }
}

TEST(StudioOp, LibraryFolderOpsAreUnavailableInPocket) {
    Bridge bridge;
    bridge.Root = "C:\\library";
    for (const std::string op : {"chooseLibrary", "moveLibrary"}) {
        EXPECT_EQ(bridge.Handle({{"op", op}}),
                  pageAnswer(std::unexpected(std::string("Error: not available"))))
            << op;
    }
}

// Nothing may add to, switch away from or move the library while a move copies it, and neither
// a switch nor a move may start while files are being added. Each refusal comes before any
// dialog is shown.
TEST(StudioOp, LibraryOpsWaitForAMoveAndAMoveForAdds) {
    background owner;
    Bridge bridge;
    bridge.Work = &owner;
    bridge.Root = "C:\\library";
    bridge.Edition = edition::studio;
    bridge.OnLibrary = [](const std::string &library, switchStep) {
        FAIL() << "switched to " << library;
    };
    const pageAnswer moving(std::unexpected(
        std::string("Error: The library is being moved. Try again when the move has finished.")));
    const pageAnswer adding(std::unexpected(std::string(
        "Error: Files are still being added to the library. Try again when they are all in.")));
    {
        const auto move = owner.claims().move();
        ASSERT_TRUE(move);
        for (const std::string op : {"chooseLibrary", "moveLibrary", "addFiles"}) {
            EXPECT_EQ(bridge.Handle({{"op", op}}), moving) << op;
        }
    }
    const auto add = owner.claims().add();
    ASSERT_TRUE(add);
    for (const std::string op : {"chooseLibrary", "moveLibrary"}) {
        EXPECT_EQ(bridge.Handle({{"op", op}}), adding) << op;
    }
}

// A studio window on a library of its own, for a user whose AppData is the test's; it must never
// switch.
struct studioWindow {
    scratch::Dir dir;
    scopedVariable appData{L"AppData", dir / "Roaming"};
    background owner;
    Bridge bridge;

    studioWindow() {
        bridge.Work = &owner;
        bridge.Root = dir / "library";
        scratch::folder(bridge.Root);
        bridge.Edition = edition::studio;
        bridge.OnLibrary = [](const std::string &library, switchStep) {
            FAIL() << "switched to " << library;
        };
    }
};

// One record serves every window of a user: a second move would overwrite the first's, so it is
// refused before any dialog while another window's move runs, and allowed once that has ended.
TEST(StudioOp, AMoveWaitsForAnotherWindowsMove) {
    studioWindow window;
    {
        const auto otherWindow = moveRecordHold::take();
        ASSERT_TRUE(otherWindow);
        EXPECT_EQ(window.bridge.Handle({{"op", "moveLibrary"}}),
                  pageAnswer(std::unexpected(std::string(
                      "Error: Another Reelkeep window is moving a library. Wait until that move "
                      "has finished, then try again."))));
    }
    EXPECT_TRUE(moveRecordHold::take());
}

// A move another window left unfinished (killed, or the power cut) keeps its record for the start
// that opens its library: a move from any other window is refused rather than write over it, and
// the record stays as it was.
TEST(StudioOp, AMoveLeavesTheRecordOfOneCutShortAlone) {
    studioWindow window;
    // The place chosen, were the chooser shown.
    scratch::folder(window.dir / "place");
    const scopedVariable chosen(L"REELKEEP_TEST_LIBRARY", window.dir / "place");
    const moveRecord cutShort{window.dir / "other", window.dir / "place\\other",
                              moveStep::renamingLibrary, moveToken()};
    ASSERT_TRUE(writeMoveRecord(cutShort));
    EXPECT_EQ(window.bridge.Handle({{"op", "moveLibrary"}}),
              pageAnswer(std::unexpected("Error: The move of the library " + cutShort.from +
                                         " did not finish. Open that library in Reelkeep so that "
                                         "the move can be finished or undone, then try again.")));
    EXPECT_EQ(readMoveRecord(), cutShort);
    EXPECT_TRUE(moveRecordHold::take());
}

} // namespace
