#include "app/interrupted_move.h"

#include "app/settings.h"
#include "ops/move/move_record.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A library moved from lib\Reelkeep to drive\Reelkeep through its staging folder beside the
// target, the settings naming the library, and the program ended at some step. What goes to the
// Recycle Bin lands in Bin.
struct interruptedMove {
    scratch::Dir dir;
    scopedVariable appData{L"AppData", dir / "Roaming"};
    // Where a user's first library goes under the profile folder dir\\profile.
    std::string library = dir / "profile\\Videos\\Reelkeep";
    std::string target = dir / "drive\\Reelkeep";
    std::string token = "0123456789abcdef01234567";
    std::string staging = stagingFolder(target, token);
    std::vector<std::string> binned;

    interruptedMove() {
        scratch::put(library + "\\video\\Match.mp4", "match");
        scratch::folder(dir / "drive");
        scratch::folder(dir / "Bin");
        EXPECT_TRUE(rememberLibrary(library));
    }

    void record(moveStep step) { ASSERT_TRUE(writeMoveRecord({library, target, step, token})); }

    // The staging folder as the move fills it: its mark first, then the copy.
    void stage(const std::string &match = "match") {
        scratch::put(tokenFile(staging, token), "");
        scratch::put(staging + "\\video\\Match.mp4", match);
    }

    void rename(const std::string &from, const std::string &to) {
        ASSERT_TRUE(fs::rename(from, to));
    }

    void settle(const std::string &home = "", const std::string &profile = "") {
        settleInterruptedMove(home, profile, [this](const std::string &path) {
            binned.push_back(path);
            return static_cast<bool>(
                fs::rename(path, dir / ("Bin\\" + std::to_string(binned.size()))));
        });
    }
};

// A user who never chose a library has none saved: the default library's move is this
// start's own, and the settings follow the library renamed into place.
TEST(SettleInterruptedMove, TakesTheLibraryOpenedWhenNoneIsSavedForItsOwn) {
    interruptedMove m;
    ASSERT_TRUE(fs::remove(settingsFile()));
    m.record(moveStep::renamingLibrary);
    m.rename(m.library, m.target);

    m.settle("", m.dir / "profile");

    EXPECT_EQ(savedLibrary(), m.target);
    EXPECT_FALSE(readMoveRecord());
    EXPECT_EQ(scratch::get(m.target + "\\video\\Match.mp4"), "match");
}

TEST(SettleInterruptedMove, FinishesOrUndoesTheMoveAsFarAsItWent) {
    struct Case {
        const char *name;
        std::function<void(interruptedMove &)> endedAt;
        bool libraryThere;
        bool targetThere;
        bool savedTarget; // the settings name the target; otherwise the library
        bool binnedOne;   // the move's copy, or the retired library, went to the Recycle Bin
    };
    const Case cases[] = {
        {"before its first change", [](interruptedMove &m) { m.record(moveStep::started); }, true,
         false, false, false},
        {"just before the library's rename",
         [](interruptedMove &m) { m.record(moveStep::renamingLibrary); }, true, false, false,
         false},
        {"after the library's rename, before the switch",
         [](interruptedMove &m) {
             m.record(moveStep::renamingLibrary);
             m.rename(m.library, m.target);
         },
         false, true, true, false},
        {"before the staging folder was made",
         [](interruptedMove &m) { m.record(moveStep::staging); }, true, false, false, false},
        {"before the staging folder's mark was written",
         [](interruptedMove &m) {
             m.record(moveStep::staging);
             scratch::folder(m.staging);
         },
         true, false, false, false},
        {"while a file was copied into the staging folder",
         [](interruptedMove &m) {
             m.record(moveStep::staging);
             m.stage("mat");
         },
         true, false, false, false},
        {"just before the staging folder's rename",
         [](interruptedMove &m) {
             m.record(moveStep::renamingStaging);
             m.stage();
         },
         true, false, false, false},
        {"after the staging folder's rename, before the switch",
         [](interruptedMove &m) {
             m.record(moveStep::renamingStaging);
             m.stage();
             m.rename(m.staging, m.target);
         },
         true, false, false, true},
        {"after the settings were written, before the record said so",
         [](interruptedMove &m) {
             m.record(moveStep::renamingStaging);
             m.stage();
             m.rename(m.staging, m.target);
             ASSERT_TRUE(rememberLibrary(m.target));
         },
         true, true, true, false},
        {"after a rename's switch",
         [](interruptedMove &m) {
             m.rename(m.library, m.target);
             ASSERT_TRUE(rememberLibrary(m.target));
             m.record(moveStep::switched);
         },
         false, true, true, false},
        {"after a copy's switch, before its library was retired",
         [](interruptedMove &m) {
             m.stage();
             m.rename(m.staging, m.target);
             ASSERT_TRUE(rememberLibrary(m.target));
             m.record(moveStep::retiring);
         },
         false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interruptedMove move;
        c.endedAt(move);
        move.settle();
        EXPECT_EQ(savedLibrary(), c.savedTarget ? move.target : move.library);
        EXPECT_EQ(scratch::exists(move.library), c.libraryThere);
        EXPECT_EQ(scratch::exists(move.target), c.targetThere);
        EXPECT_EQ(move.binned.size(), c.binnedOne ? 1u : 0u);
        for (const std::string &kept : {move.library, move.target, move.dir / "Bin\\1"}) {
            if (scratch::exists(kept)) {
                EXPECT_EQ(scratch::get(kept + "\\video\\Match.mp4"), "match") << kept;
            }
        }
        EXPECT_FALSE(scratch::exists(tokenFile(move.target, move.token)));
        EXPECT_FALSE(scratch::exists(move.staging));
        EXPECT_FALSE(readMoveRecord());
        EXPECT_FALSE(scratch::exists(moveRecordFile()));
    }
}

// The move's copy at the target goes only while it provably holds nothing but that copy: its
// mark, and nothing the library lacks. A folder made afresh at that place (a drive that reuses
// file numbers gives it the copy's old identity) has no mark.
TEST(SettleInterruptedMove, KeepsATargetThatMayHoldTheUsersFiles) {
    struct Case {
        const char *name;
        std::function<void(interruptedMove &)> after; // the staging folder renamed into place
        std::string kept;                             // a file that must still be at the target
    };
    const Case cases[] = {
        {"a file put into the copy",
         [](interruptedMove &m) { scratch::put(m.target + "\\video\\MyNewMatch.mp4", "mine"); },
         "video\\MyNewMatch.mp4"},
        {"a file of the copy rewritten",
         [](interruptedMove &m) { scratch::put(m.target + "\\video\\Match.mp4", "my cut"); },
         "video\\Match.mp4"},
        {"a folder made afresh where the copy was",
         [](interruptedMove &m) {
             ASSERT_TRUE(fs::removeAll(m.target));
             scratch::put(m.target + "\\video\\Match.mp4", "match");
             scratch::put(m.target + "\\theirs.txt", "");
         },
         "theirs.txt"},
        {"the copy's mark gone",
         [](interruptedMove &m) { ASSERT_TRUE(fs::remove(tokenFile(m.target, m.token))); },
         "video\\Match.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interruptedMove move;
        move.record(moveStep::renamingStaging);
        move.stage();
        move.rename(move.staging, move.target);
        c.after(move);
        move.settle();
        EXPECT_TRUE(scratch::exists(move.target + "\\" + c.kept));
        EXPECT_TRUE(move.binned.empty());
        EXPECT_EQ(savedLibrary(), move.library);
        EXPECT_EQ(scratch::get(move.library + "\\video\\Match.mp4"), "match");
    }
}

// A staging folder the user put something into is not only the move's partial copy.
TEST(SettleInterruptedMove, KeepsAStagingFolderHoldingWhatTheLibraryLacks) {
    interruptedMove move;
    move.record(moveStep::staging);
    move.stage();
    scratch::put(move.staging + "\\notes.txt", "mine");
    move.settle();
    EXPECT_EQ(scratch::get(move.staging + "\\notes.txt"), "mine");
    EXPECT_EQ(savedLibrary(), move.library);
}

std::string escaped(const std::string &path) {
    std::string out;
    for (const char c : path) {
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return out;
}

// A record written by hand or damaged never makes start-up take away a library: not a folder
// it names as its staging folder, nor one where the staging folder would be.
TEST(SettleInterruptedMove, NeverTakesAwayALibraryWhateverTheRecordSays) {
    {
        SCOPED_TRACE("a folder the record names as its staging folder");
        interruptedMove move;
        const std::string season = move.dir / "Documents\\Season 2024";
        scratch::put(season + "\\Game.mp4", "game");
        scratch::put(moveRecordFile(), R"({"from":")" + escaped(move.library) + R"(","to":")" +
                                           escaped(move.target) + R"(","staging":")" +
                                           escaped(season) + R"(","step":"staging","token":")" +
                                           move.token + R"(","copy":""})");
        move.settle();
        EXPECT_EQ(scratch::get(season + "\\Game.mp4"), "game");
        EXPECT_EQ(scratch::get(move.library + "\\video\\Match.mp4"), "match");
    }
    {
        SCOPED_TRACE("the library where the staging folder would be");
        interruptedMove move;
        move.library = move.staging;
        scratch::put(move.library + "\\video\\Match.mp4", "match");
        scratch::put(tokenFile(move.library, move.token), "");
        ASSERT_TRUE(rememberLibrary(move.library));
        move.record(moveStep::staging);
        move.settle();
        EXPECT_EQ(scratch::get(move.library + "\\video\\Match.mp4"), "match");
    }
}

// A library on a drive that is not plugged in: nothing can be proved the move's, so all of it
// waits for a start that finds the library again.
TEST(SettleInterruptedMove, ALibraryOutOfReachKeepsTheRecordTheCopyAndTheSettings) {
    interruptedMove move;
    move.record(moveStep::staging);
    move.stage();
    move.rename(move.library, move.dir / "unplugged");
    move.settle();
    EXPECT_EQ(savedLibrary(), move.library);
    EXPECT_TRUE(scratch::exists(move.staging));
    EXPECT_TRUE(readMoveRecord());
    move.rename(move.dir / "unplugged", move.library);
    move.settle();
    EXPECT_FALSE(scratch::exists(move.staging));
    EXPECT_FALSE(readMoveRecord());
}

TEST(SettleInterruptedMove, LeavesAMoveAnotherWindowIsRunningAlone) {
    interruptedMove move;
    move.record(moveStep::renamingStaging);
    move.stage();
    const auto running = moveRecordHold::take();
    ASSERT_TRUE(running);
    move.settle();
    EXPECT_TRUE(scratch::exists(move.staging));
    EXPECT_TRUE(readMoveRecord());
}

// The settings follow a record only when it is about the saved library; a move of another
// library (run under REELKEEP_HOME, or the saved one under it) is left for the start it
// belongs to.
TEST(SettleInterruptedMove, LeavesAnotherStartsMoveAlone) {
    {
        SCOPED_TRACE("a start under REELKEEP_HOME finding the saved library's move");
        interruptedMove move;
        move.record(moveStep::renamingLibrary);
        move.rename(move.library, move.target);
        move.settle(move.dir / "home\\Reelkeep");
        EXPECT_TRUE(readMoveRecord());
        move.settle();
        EXPECT_EQ(savedLibrary(), move.target);
        EXPECT_FALSE(readMoveRecord());
    }
    {
        SCOPED_TRACE("an ordinary start finding the move of REELKEEP_HOME's library");
        interruptedMove move;
        const std::string home = move.dir / "home\\Reelkeep";
        scratch::put(home + "\\video\\Other.mp4", "other");
        ASSERT_TRUE(writeMoveRecord({home, move.target, moveStep::renamingLibrary, move.token}));
        move.rename(home, move.target);
        move.settle();
        EXPECT_EQ(savedLibrary(), move.library);
        EXPECT_TRUE(readMoveRecord());
        move.settle(home);
        EXPECT_EQ(savedLibrary(), move.library);
        EXPECT_FALSE(readMoveRecord());
    }
}

// Sets the last write of the file at path to that of the file at like, and a second later.
void writtenAfter(const std::string &path, const std::string &like) {
    const auto copy = fs::stat(like).value();
    FILETIME later{};
    ULARGE_INTEGER time{};
    time.QuadPart = static_cast<ULONGLONG>(copy.written) + 10'000'000;
    later.dwLowDateTime = time.LowPart;
    later.dwHighDateTime = time.HighPart;
    const ownedHandle file(CreateFileW(fs::win32Path(path).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &later));
}

// A copying move whose switch was made but whose old library was not yet retired: the old
// library goes as the move would have sent it, unless it holds something its copy lacks.
TEST(SettleInterruptedMove, RetiresACopiedLibraryOnlyWhenItHoldsNothingNew) {
    struct Case {
        const char *name;
        std::function<void(interruptedMove &)> after; // the switch
        bool retired;
    };
    const Case cases[] = {
        {"unchanged", [](interruptedMove &) {}, true},
        {"a file added",
         [](interruptedMove &m) { scratch::put(m.library + "\\video\\Late.mp4", "late"); }, false},
        {"a file rewritten at another size",
         [](interruptedMove &m) { scratch::put(m.library + "\\video\\Match.mp4", "my cut"); },
         false},
        {"a file rewritten at the same size",
         [](interruptedMove &m) {
             scratch::put(m.library + "\\video\\Match.mp4", "MATCH");
             writtenAfter(m.library + "\\video\\Match.mp4", m.target + "\\video\\Match.mp4");
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interruptedMove move;
        move.stage();
        move.rename(move.staging, move.target);
        ASSERT_TRUE(rememberLibrary(move.target));
        move.record(moveStep::retiring);
        c.after(move);
        move.settle();
        EXPECT_EQ(scratch::exists(move.library), !c.retired);
        EXPECT_EQ(move.binned,
                  c.retired ? std::vector<std::string>{move.library} : std::vector<std::string>{});
        EXPECT_EQ(savedLibrary(), move.target);
        EXPECT_FALSE(readMoveRecord());
    }
}

} // namespace
