#include "ops/move.h"

#include "ops/copy_jobs.h"
#include "support/job_wait.h"
#include "support/locked_file.h"
#include "support/scratch.h"

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string sameFolder = "That's where the library is already.";
const std::string insideLibrary = "Choose a place outside the library itself.";
const std::string holdsLibrary = "That folder holds the library. Choose a place outside it.";
std::string targetInUse(const std::string &name) {
    return "There's already a folder called \xE2\x80\x9C" + name +
           "\xE2\x80\x9D with things in it there. Choose another place.";
}

// A library with user content, nested folders, an empty folder and litter everywhere.
void fillLibrary(const std::string &library) {
    scratch::put(library + "\\app\\index.html", "<page>");
    scratch::put(library + "\\video\\Match.mp4", scratch::allBytes());
    scratch::put(library + "\\video\\Thumbs.db", "litter");
    scratch::put(library + "\\xml-mirror\\2024\\Match.xml", "<timeline/>");
    scratch::put(library + "\\config.json", "{}");
    scratch::put(library + "\\desktop.ini", "litter");
    scratch::put(library + "\\._Match.mp4", "litter");
    scratch::put(library + "\\.DS_Store\\inside.txt", "under a clutter folder");
    scratch::folder(library + "\\empty");
}

// What fillLibrary put there that a move must carry, with the bytes it must carry.
const std::vector<std::pair<std::string, std::string>> carried = {
    {"app\\index.html", "<page>"},
    {"video\\Match.mp4", scratch::allBytes()},
    {"xml-mirror\\2024\\Match.xml", "<timeline/>"},
    {"config.json", "{}"},
};
const std::vector<std::string> leftBehind = {"video\\Thumbs.db", "desktop.ini", "._Match.mp4",
                                             ".DS_Store"};

void expectCarried(const std::string &target) {
    for (const auto &[rel, bytes] : carried) {
        EXPECT_EQ(scratch::get(target + "\\" + rel), bytes) << rel;
    }
    EXPECT_TRUE(scratch::exists(target + "\\empty"));
    for (const std::string &rel : leftBehind) {
        EXPECT_FALSE(scratch::exists(target + "\\" + rel)) << rel;
    }
}

std::int64_t carriedBytes() {
    std::int64_t total = 0;
    for (const auto &entry : carried) {
        total += static_cast<std::int64_t>(entry.second.size());
    }
    return total;
}

struct targetCase {
    const char *name;
    std::string target;                 // relative to the scratch folder, which holds Reelkeep
    std::vector<std::string> holds;     // files put into the target before it is judged
    std::optional<std::string> message; // the refusal; nothing when the target is accepted
    bool targetStays;
};

TEST(CheckMoveTarget, RefusesOrAcceptsTargets) {
    const std::vector<targetCase> cases = {
        {"the library itself", "Reelkeep", {}, sameFolder, true},
        {"other letter case and trailing backslash", "reelKEEP\\", {}, sameFolder, true},
        {"dots leading back to it", "Other\\..\\Reelkeep", {}, sameFolder, true},
        {"inside the library", "Reelkeep\\Reelkeep", {}, insideLibrary, false},
        {"deep inside in other letter case", "REELKEEP\\video\\x", {}, insideLibrary, false},
        {"a sibling whose name starts alike", "Reelkeep2\\Reelkeep", {}, std::nullopt, false},
        {"the folder around it", ".", {}, holdsLibrary, true},
        {"a folder with content",
         "Drive\\Reelkeep",
         {"video\\Match.mp4"},
         targetInUse("Reelkeep"),
         true},
        {"a folder holding one file that is not litter",
         "Drive\\Tapewise",
         {"Desktop.ini"},
         targetInUse("Tapewise"),
         true},
        {"a folder holding only litter",
         "Drive\\Reelkeep",
         {"Thumbs.db", "._x"},
         std::nullopt,
         false},
        {"a missing folder", "Drive\\Reelkeep", {}, std::nullopt, false},
    };
    for (const targetCase &c : cases) {
        scratch::Dir dir;
        fillLibrary(dir / "Reelkeep");
        for (const std::string &file : c.holds) {
            scratch::put(dir / c.target + "\\" + file, "x");
        }
        EXPECT_EQ(checkMoveTarget(dir / "Reelkeep", dir / c.target), c.message) << c.name;
        EXPECT_EQ(scratch::exists(dir / c.target), c.targetStays) << c.name;
        EXPECT_EQ(scratch::get(dir / "Reelkeep\\config.json"), "{}") << c.name;
    }
}

// The folder around the library holds nothing but clutter, the library being inside a clutter
// folder; clearing it would delete the library.
TEST(CheckMoveTarget, RefusesAFolderAroundTheLibraryThatHoldsOnlyClutter) {
    scratch::Dir dir;
    const std::string library = dir / "Reelkeep\\._old\\Reelkeep";
    fillLibrary(library);
    EXPECT_EQ(checkMoveTarget(library, dir / "REELKEEP"), holdsLibrary);
    for (const auto &[rel, bytes] : carried) {
        EXPECT_EQ(scratch::get(library + "\\" + rel), bytes) << rel;
    }
}

TEST(CheckMoveTarget, AcceptsAnotherVolume) {
    scratch::Dir dir;
    EXPECT_EQ(checkMoveTarget(dir.path(), "Q:\\Media\\Reelkeep"), std::nullopt);
}

TEST(MovePlan, PutsFoldersFirstInWalkOrderAndLeavesOutLitter) {
    scratch::Dir dir;
    const std::string library = dir / "lib";
    scratch::put(library + "\\Zeta\\sub\\y", "1");
    scratch::put(library + "\\Zeta\\z.bin", "12345");
    scratch::put(library + "\\Zeta\\desktop.ini", "litter");
    scratch::put(library + "\\alpha.txt", "123");
    scratch::put(library + "\\b\\c.txt", "");
    scratch::put(library + "\\._x\\inner.txt", "under litter");
    scratch::put(library + "\\.DS_Store", "litter");

    const auto plan = movePlan(library);
    ASSERT_TRUE(plan) << plan.error().text;
    EXPECT_THAT(*plan,
                ElementsAre(FieldsAre("Zeta", true, 0, 0), FieldsAre("Zeta\\sub", true, 0, 0),
                            FieldsAre("b", true, 0, 0), FieldsAre("Zeta\\sub\\y", false, 1, _),
                            FieldsAre("Zeta\\z.bin", false, 5, _),
                            FieldsAre("alpha.txt", false, 3, _),
                            FieldsAre("b\\c.txt", false, 0, _)));
}

// A copy would leave out what a link points to; only a link under clutter goes unmentioned.
TEST(MovePlan, StopsAtTheFirstLinkOutsideClutter) {
    if (!scratch::underWine()) {
        GTEST_SKIP() << "the link is made from the Linux side";
    }
    scratch::Dir dir;
    const std::string library = dir / "lib";
    scratch::put(library + "\\video\\Match.mp4", "match");
    scratch::put(dir / "outside\\o.mp4", "not the library's");
    scratch::folder(library + "\\._old");
    scratch::folder(library + "\\games");
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(library + "\\._old\\link", dir / "outside"));
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(library + "\\games\\video", dir / "outside"));
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(library + "\\xml", dir / "outside"));

    const auto plan = movePlan(library);
    scratch::unlinkUnix(library + "\\._old\\link");
    scratch::unlinkUnix(library + "\\games\\video");
    scratch::unlinkUnix(library + "\\xml");
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().text, "Your library holds a link, games\\video. Move what it points to "
                                 "into the library, or remove the link, then try again.");
}

TEST(MovePlan, AMissingLibraryStopsTheWalk) {
    scratch::Dir dir;
    const auto plan = movePlan(dir / "gone");
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().text, HasSubstr(dir / "gone"));
}

TEST(MoveByCopy, CopiesThroughAClearedStagingFolderAndRecyclesTheLibrary) {
    scratch::Dir dir;
    const std::string library = dir / "Reelkeep";
    const std::string target = dir / "Drive\\Reelkeep";
    fillLibrary(library);
    scratch::put(dir / "Drive\\.Reelkeep.moving\\stale.bin", "left by a failed move");
    background owner;
    const auto [id, job] = newCopyJob(owner);

    const auto moved = moveByCopy(library, target, *job);

    ASSERT_TRUE(moved) << moved.error().text;
    expectCarried(target);
    EXPECT_FALSE(scratch::exists(target + "\\stale.bin"));
    EXPECT_FALSE(scratch::exists(dir / "Drive\\.Reelkeep.moving"));
    EXPECT_FALSE(scratch::exists(library));
    const json status = job->snapshot();
    EXPECT_EQ(status["total"], carriedBytes());
    EXPECT_EQ(status["copied"], carriedBytes());
}

// A failure at any point leaves the library complete and no staging folder behind.
TEST(MoveByCopy, FailureLeavesTheLibraryAndNoStagingFolder) {
    struct failureCase {
        const char *name;
        std::function<void(const std::string &target)> prepare;
        std::string errorStart; // relative to the scratch folder
    };
    const std::vector<failureCase> cases = {
        {"a file in use", [](const std::string &) {}, "Reelkeep\\video\\Match.mp4"},
        {"the target taken before the final rename",
         [](const std::string &target) { scratch::put(target + "\\mine.txt", "mine"); },
         "Drive\\.Reelkeep.moving"},
    };
    for (const failureCase &c : cases) {
        scratch::Dir dir;
        const std::string library = dir / "Reelkeep";
        const std::string target = dir / "Drive\\Reelkeep";
        fillLibrary(library);
        c.prepare(target);
        background owner;
        const auto [id, job] = newCopyJob(owner);
        const bool inUse = c.errorStart.starts_with("Reelkeep");
        std::optional<lockedFile> lock;
        if (inUse) {
            lock.emplace(library + "\\video\\Match.mp4");
            ASSERT_TRUE(lock->held()) << c.name;
        }

        const auto moved = moveByCopy(library, target, *job);
        lock.reset();

        ASSERT_FALSE(moved) << c.name;
        EXPECT_THAT(moved.error().text, HasSubstr(dir / c.errorStart)) << c.name;
        EXPECT_FALSE(scratch::exists(dir / "Drive\\.Reelkeep.moving")) << c.name;
        for (const auto &[rel, bytes] : carried) {
            EXPECT_EQ(scratch::get(library + "\\" + rel), bytes) << c.name << " " << rel;
        }
        EXPECT_EQ(scratch::exists(target + "\\mine.txt"), !inUse) << c.name;
    }
}

// Anything saved into the library after its plan was made would be lost with it.
TEST(RetireLibrary, RecyclesOnlyALibraryThatStillHoldsWhatWasCopied) {
    struct retireCase {
        const char *name;
        std::function<void(const std::string &library)> change;
        bool stays;
    };
    const std::vector<retireCase> cases = {
        {"unchanged", [](const std::string &) {}, false},
        {"litter added", [](const std::string &l) { scratch::put(l + "\\Thumbs.db", "x"); }, false},
        {"a file added", [](const std::string &l) { scratch::put(l + "\\video\\New.mp4", ""); },
         true},
        {"a file rewritten at the same size",
         [](const std::string &l) { scratch::put(l + "\\config.json", "[]"); }, true},
        {"a file removed",
         [](const std::string &l) { ASSERT_TRUE(fs::remove(l + "\\config.json")); }, true},
        {"a folder added", [](const std::string &l) { scratch::folder(l + "\\games"); }, true},
    };
    for (const retireCase &c : cases) {
        scratch::Dir dir;
        const std::string library = dir / "Reelkeep";
        fillLibrary(library);
        const auto plan = movePlan(library);
        ASSERT_TRUE(plan) << c.name;
        c.change(library);

        retireLibrary(library, *plan);

        EXPECT_EQ(scratch::exists(library + "\\video\\Match.mp4"), c.stays) << c.name;
    }
}

// Runs a move and answers the job's final snapshot and what the callback saw of the job.
struct moveRun {
    json final;
    std::optional<json> atCallback;
};

moveRun runMove(const std::string &library, const std::string &target) {
    std::promise<std::string> idKnown;
    std::shared_future<std::string> id = idKnown.get_future().share();
    auto seen = std::make_shared<std::promise<json>>();
    std::future<json> atCallback = seen->get_future();
    moveRun run;
    {
        background owner;
        idKnown.set_value(startMove(owner, library, target, {}, [&owner, id, seen] {
            seen->set_value(jobStatus(owner, id.get(), false).value_or(nullptr));
        }));
        run.final = waitDone(owner, id.get());
        // The owner's end waits for the move's thread, callback included.
    }
    // A successful move calls back right after finishing; a failed one never does.
    if (atCallback.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        run.atCallback = atCallback.get();
    }
    return run;
}

TEST(StartMove, RenamesWithinAVolumeThenCallsBackOnAFinishedJob) {
    scratch::Dir dir;
    const std::string library = dir / "Reelkeep";
    const std::string target = dir / "new\\deeper\\Reelkeep";
    fillLibrary(library);

    const moveRun run = runMove(library, target);

    EXPECT_EQ(run.final, json::parse(R"({"done":true,"copied":0,"total":0,"names":[]})"));
    ASSERT_TRUE(run.atCallback);
    EXPECT_EQ(*run.atCallback, run.final);
    EXPECT_FALSE(scratch::exists(library));
    // A rename keeps everything, litter included.
    EXPECT_EQ(scratch::get(target + "\\desktop.ini"), "litter");
    EXPECT_EQ(scratch::get(target + "\\video\\Match.mp4"), scratch::allBytes());
}

TEST(StartMove, FailureFinishesWithTheErrorAndNeverCallsBack) {
    struct failureCase {
        const char *name;
        std::string library;
        std::string target;
        std::string errorStart;
    };
    const std::vector<failureCase> cases = {
        {"a missing library", "gone\\Reelkeep", "Drive\\Reelkeep", "gone\\Reelkeep"},
        {"the target's folder cannot be made", "Reelkeep", "file.txt\\Reelkeep", "file.txt"},
    };
    for (const failureCase &c : cases) {
        scratch::Dir dir;
        fillLibrary(dir / "Reelkeep");
        scratch::put(dir / "file.txt", "in the way");

        const moveRun run = runMove(dir / c.library, dir / c.target);

        EXPECT_EQ(run.final["done"], true) << c.name;
        EXPECT_THAT(run.final.value("error", ""), StartsWith("Error: ")) << c.name;
        EXPECT_THAT(run.final.value("error", ""), HasSubstr(dir / c.errorStart)) << c.name;
        EXPECT_FALSE(run.atCallback) << c.name;
        EXPECT_EQ(scratch::get(dir / "Reelkeep\\config.json"), "{}") << c.name;
    }
}

} // namespace
