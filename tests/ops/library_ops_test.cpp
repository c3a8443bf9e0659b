#include "ops/bridge.h"
#include "ops/jobs.h"
#include "ops/work.h"

#include <gtest/gtest.h>

namespace {

// The library ops are claimed by exact name, before the tool ops are asked.
TEST(StudioOp, ClaimsExactlyTheLibraryOps) {
    background owner;
    Bridge bridge;
    bridge.Root = "C:\\library";
    bridge.Work = &owner;
    for (const std::string op : {"addStatus", "moveStatus"}) {
        EXPECT_EQ(bridge.studioOp(op, {{"id", "nope"}}),
                  Answer(std::unexpected(std::string("NotFoundError: no such job"))))
            << op;
    }
    for (const std::string op : {"chooseLibrary", "moveLibrary"}) {
        EXPECT_EQ(bridge.studioOp(op, {}),
                  Answer(std::unexpected(std::string("Error: not available"))))
            << op;
    }
    EXPECT_TRUE(bridge.studioOp("addFiles", {{"inbox", ".."}}).has_value());
    for (const std::string op : {"AddFiles", "addstatus", "MoveStatus", "root", "run", "job", ""}) {
        EXPECT_FALSE(bridge.studioOp(op, {}).has_value()) << op;
    }
}

TEST(StudioOp, LibraryFolderOpsAreUnavailableInPocket) {
    Bridge bridge;
    bridge.Root = "C:\\library";
    for (const std::string op : {"chooseLibrary", "moveLibrary"}) {
        EXPECT_EQ(bridge.Handle({{"op", op}}),
                  Answer(std::unexpected(std::string("Error: not available"))))
            << op;
    }
}

// Nothing may add to, switch away from or move the library while a move copies it, and a move
// may not start while files are being added. Each refusal comes before any dialog is shown.
TEST(StudioOp, LibraryOpsWaitForAMoveAndAMoveForAdds) {
    Bridge bridge;
    bridge.Root = "C:\\library";
    bridge.Edition = "studio";
    bridge.OnLibrary = [](const std::string &library) { FAIL() << "switched to " << library; };
    const Answer moving(std::unexpected(
        std::string("Error: The library is being moved. Try again when the move has finished.")));
    const Answer adding(std::unexpected(std::string(
        "Error: Files are still being added to the library. Try again when they are all in.")));
    {
        const auto move = libraryWork::move();
        ASSERT_TRUE(move);
        for (const std::string op : {"chooseLibrary", "moveLibrary", "addFiles"}) {
            EXPECT_EQ(bridge.Handle({{"op", op}}), moving) << op;
        }
    }
    const auto add = libraryWork::add();
    ASSERT_TRUE(add);
    EXPECT_EQ(bridge.Handle({{"op", "moveLibrary"}}), adding);
}

} // namespace
