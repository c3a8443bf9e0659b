#include "ops/move/move.h"

#include "ops/copy_jobs.h"
#include "ops/move/detail/move.h"
#include "ops/page_changes.h"
#include "ops/temporaries.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/volumes.h"
#include "support/job_wait.h"
#include "support/locked_file.h"
#include "support/named_file_system.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <condition_variable>
#include <functional>
#include <mutex>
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

// A library with user content, nested folders, an empty folder, litter everywhere, and what
// the program's own saves, adds and page syncs leave when it ends in the middle of them.
void fillLibrary(const std::string &library) {
    scratch::put(library + "\\app\\index.html", "<page>");
    scratch::put(library + "\\app\\index.html.tmp", "half a page");
    scratch::put(library + "\\app\\state.tmp", "the page's own");
    scratch::put(library + "\\video\\.Game.mp4.copying", "half an add");
    scratch::put(library + "\\.notes.xml.writing", "half a save");
    scratch::put(library + "\\video\\cut.tmp", "the user's own");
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
    {"video\\cut.tmp", "the user's own"},
    {"app\\state.tmp", "the page's own"},
};
const std::vector<std::string> leftBehind = {"video\\Thumbs.db",    "desktop.ini",
                                             "._Match.mp4",         ".DS_Store",
                                             "app\\index.html.tmp", "video\\.Game.mp4.copying",
                                             ".notes.xml.writing"};

void expectHeld(const std::string &folder) {
    for (const auto &[rel, bytes] : carried) {
        EXPECT_EQ(scratch::get(folder + "\\" + rel), bytes) << rel;
    }
}

void expectCarried(const std::string &target) {
    expectHeld(target);
    EXPECT_TRUE(scratch::exists(target + "\\empty"));
    for (const std::string &rel : leftBehind) {
        EXPECT_FALSE(scratch::exists(target + "\\" + rel)) << rel;
    }
}

std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    const auto entries = fs::readDir(folder);
    EXPECT_TRUE(entries);
    for (const fs::folderEntry &entry : entries.value_or(std::vector<fs::folderEntry>{})) {
        names.push_back(entry.name);
    }
    return names;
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

TEST(CheckMoveTarget, RefusesAFileWhereTheLibraryWouldGo) {
    scratch::Dir dir;
    fillLibrary(dir / "Reelkeep");
    scratch::put(dir / "Drive\\Reelkeep", "the user's file");
    EXPECT_EQ(checkMoveTarget(dir / "Reelkeep", dir / "Drive\\Reelkeep"),
              "There's a file where the library would go, " + dir / "Drive\\Reelkeep" +
                  ". Move or rename that file, or choose another place.");
    EXPECT_EQ(scratch::get(dir / "Drive\\Reelkeep"), "the user's file");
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
    ASSERT_TRUE(plan) << plan.error().text();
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
    EXPECT_EQ(plan.error().text(),
              "Your library holds a link, games\\video. Move what it points to "
              "into the library, or remove the link, then try again.");
}

// Where letter case does not count, one of the two would take the other's place.
TEST(MovePlan, StopsAtNamesThatDifferOnlyInLetterCase) {
    if (!scratch::underWine()) {
        GTEST_SKIP() << "needs a folder where letter case counts";
    }
    scratch::Dir dir;
    const std::string library = dir / "lib";
    scratch::put(library + "\\video\\Game.mp4", "one");
    scratch::put(library + "\\video\\Thumbs.db", "litter");
    // Wine finds names ignoring letter case, so the second name is made from the Linux side.
    const std::wstring command =
        text::widen("/bin/cp \"" + scratch::unixPath(library + "\\video\\Game.mp4") + "\" \"" +
                    scratch::unixPath(library + "\\video") + "/game.mp4\"");
    ASSERT_TRUE(scratch::runUnix(command, [&library] {
        const auto entries = fs::readDir(library + "\\video");
        return entries && entries->size() == 3;
    }));

    const auto plan = movePlan(library);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().text(), "Your library holds video\\Game.mp4 and video\\game.mp4, whose "
                                   "names differ only in letter case. Rename one of them, then "
                                   "try again.");
}

// Reached as written, a name ending in a dot is carried like any other.
TEST(MovePlan, CarriesANameWindowsWouldRewrite) {
    scratch::Dir dir;
    const std::string library = dir / "lib";
    scratch::put(library + "\\video\\Match.mp4", "match");
    ASSERT_TRUE(fs::writeFile(paths::verbatim(library + "\\video\\dot.mp4."), "dotted"));

    const auto plan = movePlan(library);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_THAT(*plan, ElementsAre(FieldsAre("video", true, 0, 0),
                                   FieldsAre("video\\Match.mp4", false, 5, _),
                                   FieldsAre("video\\dot.mp4.", false, 6, _)));
}

TEST(MovePlan, AMissingLibraryStopsTheWalk) {
    scratch::Dir dir;
    const auto plan = movePlan(dir / "gone");
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().text(), HasSubstr(dir / "gone"));
}

// Anything saved into the library after its plan was made would be lost with it.
TEST(RetireLibrary, RecyclesOnlyALibraryThatStillHoldsWhatWasCopied) {
    struct retireCase {
        const char *name;
        std::function<void(const std::string &library)> change;
        bool recycled;
    };
    const std::vector<retireCase> cases = {
        {"unchanged", [](const std::string &) {}, true},
        {"litter added", [](const std::string &l) { scratch::put(l + "\\Thumbs.db", "x"); }, true},
        {"a file added", [](const std::string &l) { scratch::put(l + "\\video\\New.mp4", ""); },
         false},
        {"a file rewritten at the same size",
         [](const std::string &l) { scratch::put(l + "\\config.json", "[]"); }, false},
        {"a file removed",
         [](const std::string &l) { ASSERT_TRUE(fs::remove(l + "\\config.json")); }, false},
        {"a folder added", [](const std::string &l) { scratch::folder(l + "\\games"); }, false},
    };
    for (const retireCase &c : cases) {
        scratch::Dir dir;
        const std::string library = dir / "Reelkeep";
        fillLibrary(library);
        const auto plan = movePlan(library);
        ASSERT_TRUE(plan) << c.name;
        c.change(library);
        std::vector<std::string> binned;

        retireLibrary(library, *plan, [&binned](const std::string &path) {
            binned.push_back(path);
            return true;
        });

        EXPECT_EQ(binned, c.recycled ? std::vector{library} : std::vector<std::string>{}) << c.name;
        EXPECT_TRUE(scratch::exists(library + "\\video\\Match.mp4")) << c.name;
    }
}

// A folder on another file system than the scratch folders (tmpfs under Wine), where a rename
// from them fails as between two volumes.
class OtherVolume {
public:
    OtherVolume()
        : path_(scratch::newFolder("Z:\\dev\\shm\\rk-move-" +
                                   std::to_string(GetCurrentProcessId()))) {}
    ~OtherVolume() { (void)fs::removeAll(path_); }
    OtherVolume(const OtherVolume &) = delete;
    OtherVolume &operator=(const OtherVolume &) = delete;
    std::string operator/(std::string_view relative) const {
        return paths::join({path_, relative});
    }

private:
    std::string path_;
};

// A move's hold on a record of the test's own, so that moves in tests that run at the same time
// never refuse each other.
moveRecordHold holdIn(const scratch::Dir &dir) {
    const scopedVariable appData(L"AppData", dir / "Roaming");
    auto hold = moveRecordHold::take();
    EXPECT_TRUE(hold);
    return std::move(*hold);
}

// The switch a move asks for, held until the test runs its step as start-up does: ready, and
// then settled with ready's answer or, when that is "", with installError.
class HeldSwitch {
public:
    switchRequest request() {
        return [this](const std::string &library, switchStep step) {
            const std::lock_guard lock(mu_);
            asked_.emplace(library, std::move(step));
            changed_.notify_all();
        };
    }
    // The library asked for; "" when no switch is asked for within a minute.
    std::string wait() {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return asked_.has_value(); });
        return asked_ ? asked_->first : std::string();
    }
    std::string run(const std::string &installError = {}) {
        std::string error = asked_->second.ready();
        if (error.empty()) {
            error = installError;
        }
        asked_->second.settled(error);
        return error;
    }
    void drop() { asked_.reset(); }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::optional<std::pair<std::string, switchStep>> asked_;
};

TEST(StartMove, RenamesWithinAVolumeAndFinishesOnceSwitched) {
    scratch::Dir dir;
    const std::string library = dir / "Reelkeep";
    const std::string target = dir / "new\\deeper\\Reelkeep";
    fillLibrary(library);
    HeldSwitch held;
    background owner;

    const std::string id = startMove(owner, library, target, {}, holdIn(dir), held.request());

    ASSERT_EQ(held.wait(), target);
    EXPECT_FALSE(jobStatus(owner, id, false)->at("done").get<bool>());
    EXPECT_EQ(held.run(), "");
    EXPECT_EQ(waitDone(owner, id), json::parse(R"({"done":true,"copied":0,"total":0,"names":[]})"));
    EXPECT_FALSE(scratch::exists(library));
    // A rename keeps everything, litter included.
    EXPECT_EQ(scratch::get(target + "\\desktop.ini"), "litter");
    EXPECT_EQ(scratch::get(target + "\\video\\Match.mp4"), scratch::allBytes());
}

// A window killed while it added left its temporary in the library, named in the journal; a
// move within the volume renames the library, so it first removes what no running window holds,
// which the journal could no longer find at the new place.
TEST(StartMove, RemovesWhatAKilledWindowLeftBeforeItRenames) {
    scratch::Dir dir;
    const scopedVariable appData(L"AppData", dir / "Roaming");
    const std::string library = dir / "Reelkeep";
    const std::string target = dir / "new\\Reelkeep";
    const std::string entry = temporaries::journalFolder() + "\\1-1";
    scratch::put(library + "\\video\\Match.mp4", "match");
    scratch::put(library + "\\video\\.Game.mp4.copying", "half an add");
    scratch::put(entry, library + "\\video\\.Game.mp4.copying");
    HeldSwitch held;
    background owner;

    const std::string id = startMove(owner, library, target, {}, holdIn(dir), held.request());

    ASSERT_EQ(held.wait(), target);
    EXPECT_EQ(held.run(), "");
    EXPECT_FALSE(waitDone(owner, id).contains("error"));
    EXPECT_EQ(namesIn(target + "\\video"), std::vector<std::string>{"Match.mp4"});
    EXPECT_FALSE(scratch::exists(entry));
}

// Nothing may add to, switch away from or move the library until the switch step has run,
// even once the move's thread has ended.
TEST(StartMove, ClaimsTheLibraryUntilTheSwitchStepHasRun) {
    scratch::Dir dir;
    OtherVolume other;
    fillLibrary(dir / "Reelkeep");
    HeldSwitch held;
    libraryClaims claims;
    {
        background owner;
        auto work = claims.move();
        ASSERT_TRUE(work);
        startMove(owner, dir / "Reelkeep", other / "Reelkeep", std::move(*work), holdIn(dir),
                  held.request());
        ASSERT_EQ(held.wait(), other / "Reelkeep");
    }
    EXPECT_TRUE(claims.moving());
    EXPECT_FALSE(claims.add());
    held.run();
    held.drop();
    EXPECT_FALSE(claims.moving());
    EXPECT_TRUE(claims.add());
}

// Under Wine the shell cannot promise to recycle, so the old library stays, complete. Another
// move's staging folder beside the target is not this move's to touch.
TEST(StartMove, CopiesToAnotherVolumeThroughAStagingFolderOfItsOwnThenRetires) {
    scratch::Dir dir;
    OtherVolume other;
    const std::string library = dir / "Reelkeep";
    const std::string target = other / "Drive\\Reelkeep";
    fillLibrary(library);
    // Where a move with another token, cut short, left its copy.
    const std::string another = stagingFolder(target, "0000000000000000000000aa");
    scratch::put(another + "\\video\\Match.mp4", "another move's copy");
    HeldSwitch held;
    background owner;

    const std::string id = startMove(owner, library, target, {}, holdIn(dir), held.request());

    ASSERT_EQ(held.wait(), target);
    expectCarried(target);
    EXPECT_THAT(namesIn(other / "Drive"),
                testing::UnorderedElementsAre("Reelkeep", paths::base(another)));
    // The library stays in use until the switch.
    EXPECT_TRUE(scratch::exists(library + "\\config.json"));
    EXPECT_EQ(held.run(), "");
    const json status = waitDone(owner, id);
    EXPECT_EQ(status, json({{"done", true},
                            {"copied", carriedBytes()},
                            {"total", carriedBytes()},
                            {"names", json::array()}}));
    // The mark of the move's copy has gone with the switch.
    EXPECT_THAT(namesIn(target), testing::Not(testing::Contains(testing::EndsWith(".moving"))));
    EXPECT_EQ(scratch::get(another + "\\video\\Match.mp4"), "another move's copy");
    EXPECT_EQ(scratch::get(library + "\\desktop.ini"), "litter");
    expectHeld(library);
}

// What the page changed after the last round reaches the new library in the switch step, even
// a file rewritten at the same size within one tick of its write time.
TEST(StartMove, TheSwitchStepBringsThePageChangesAcross) {
    scratch::Dir dir;
    OtherVolume other;
    const std::string library = dir / "Reelkeep";
    const std::string target = other / "Reelkeep";
    fillLibrary(library);
    scratch::put(library + "\\gone\\old.xml", "old");
    HeldSwitch held;
    background owner;
    const std::string id = startMove(owner, library, target, {}, holdIn(dir), held.request());
    ASSERT_EQ(held.wait(), target);

    const auto written = fs::stat(library + "\\config.json");
    ASSERT_TRUE(written);
    scratch::put(library + "\\config.json", "[]");
    const HANDLE file =
        CreateFileW(scratch::native(library + "\\config.json").c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME time{static_cast<DWORD>(written->written), static_cast<DWORD>(written->written >> 32)};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
    scratch::put(library + "\\a\\notes.xml", "<notes/>");
    ASSERT_TRUE(fs::removeAll(library + "\\gone"));
    ASSERT_TRUE(fs::rename(library + "\\xml-mirror", library + "\\xml"));
    for (const std::string rel :
         {"config.json", "a\\notes.xml", "gone", "xml-mirror", "xml", "..\\elsewhere.txt"}) {
        owner.changes().note(paths::join({library, rel}));
    }
    EXPECT_EQ(held.run(), "");

    EXPECT_TRUE(waitDone(owner, id).at("done").get<bool>());
    EXPECT_EQ(scratch::get(target + "\\config.json"), "[]");
    EXPECT_EQ(scratch::get(target + "\\a\\notes.xml"), "<notes/>");
    EXPECT_EQ(scratch::get(target + "\\xml\\2024\\Match.xml"), "<timeline/>");
    EXPECT_FALSE(scratch::exists(target + "\\xml-mirror"));
    EXPECT_FALSE(scratch::exists(target + "\\gone"));
}

// A switch step that cannot bring the last changes across, or a switch that fails after it,
// fails the whole move: the new copy goes and the library stays as it is.
TEST(StartMove, AFailedSwitchStepTakesTheNewCopyAway) {
    struct failureCase {
        const char *name;
        std::string installError;
    };
    for (const failureCase &c : {failureCase{"a change that cannot be read", ""},
                                 failureCase{"a switch that fails", "Couldn't use that folder"}}) {
        scratch::Dir dir;
        OtherVolume other;
        const std::string library = dir / "Reelkeep";
        const std::string target = other / "Reelkeep";
        fillLibrary(library);
        HeldSwitch held;
        background owner;
        const std::string id = startMove(owner, library, target, {}, holdIn(dir), held.request());
        ASSERT_EQ(held.wait(), target) << c.name;
        scratch::put(library + "\\a\\notes.xml", "<notes/>");
        owner.changes().note(library + "\\a\\notes.xml");
        std::optional<lockedFile> lock;
        if (c.installError.empty()) {
            lock.emplace(library + "\\a\\notes.xml");
        }

        const std::string error = held.run(c.installError);
        lock.reset();

        EXPECT_THAT(error,
                    HasSubstr(c.installError.empty() ? library + "\\a\\notes.xml" : c.installError))
            << c.name;
        EXPECT_EQ(waitDone(owner, id).value("error", ""), "Error: " + error) << c.name;
        EXPECT_FALSE(scratch::exists(target)) << c.name;
        expectHeld(library);
        EXPECT_EQ(scratch::get(library + "\\a\\notes.xml"), "<notes/>") << c.name;
    }
}

// The target may be taken after it was judged, while the library is copied: the copy is never
// renamed over what is there, and the move fails leaving it as it was.
TEST(CopyIntoPlace, NeverReplacesATargetTakenWhileItCopies) {
    struct takenCase {
        const char *name;
        std::function<void(const std::string &target)> take;
        std::function<void(const std::string &target)> expectUntouched;
    };
    const std::vector<takenCase> cases = {
        {"a folder holding a file",
         [](const std::string &t) { scratch::put(t + "\\mine.txt", "mine"); },
         [](const std::string &t) { EXPECT_EQ(scratch::get(t + "\\mine.txt"), "mine"); }},
        {"an empty folder", [](const std::string &t) { scratch::folder(t); },
         [](const std::string &t) {
             const auto names = fs::readDir(t);
             ASSERT_TRUE(names);
             EXPECT_TRUE(names->empty());
         }},
        {"a file", [](const std::string &t) { scratch::put(t, "mine"); },
         [](const std::string &t) { EXPECT_EQ(scratch::get(t), "mine"); }},
    };
    for (const takenCase &c : cases) {
        scratch::Dir dir;
        OtherVolume other;
        const std::string library = dir / "Reelkeep";
        const std::string target = other / "Reelkeep";
        fillLibrary(library);
        background owner;
        const auto [id, job] = newCopyJob(owner);
        moveState move{library, target, job, {}, owner.changes()};
        sysResult<> copied;

        // The copy waits at its first count, before anything is renamed, while the target is
        // taken.
        std::unique_lock counting(job->mu);
        std::thread copying([&] { copied = copyIntoPlace(move, {}); });
        c.take(target);
        counting.unlock();
        copying.join();

        ASSERT_FALSE(copied) << c.name;
        EXPECT_THAT(paths::readable(copied.error().text()), HasSubstr(target)) << c.name;
        c.expectUntouched(target);
        EXPECT_THAT(namesIn(other / ""),
                    testing::Not(testing::Contains(testing::EndsWith(".moving"))))
            << c.name;
        expectHeld(library);
    }
}

// The walk finds a file the new drive cannot store: the move ends there, before a byte is
// copied, and names the file.
TEST(StartMove, AFileTheNewDriveCannotStoreEndsTheMoveBeforeCopying) {
    scratch::Dir dir;
    OtherVolume other;
    const std::string library = dir / "Reelkeep";
    fillLibrary(library);
    scratch::sized(library + "\\video\\Final.mp4", std::int64_t{1} << 32);
    const namedFileSystem fat32("FAT32");
    bool asked = false;
    background owner;

    const std::string id = startMove(owner, library, other / "Reelkeep", {}, holdIn(dir),
                                     [&asked](const std::string &, switchStep) { asked = true; });
    const json final = waitDone(owner, id);

    EXPECT_EQ(final.value("error", ""),
              "Error: " + library + "\\video\\Final.mp4 is 4 GB or larger, which the drive " +
                  volumes::driveOf(other / "Reelkeep") +
                  " (FAT32) cannot store. Use a drive formatted as NTFS or exFAT.");
    EXPECT_EQ(final["copied"], 0);
    EXPECT_FALSE(asked);
    EXPECT_THAT(namesIn(other / ""), testing::Not(testing::Contains(testing::EndsWith(".moving"))));
    EXPECT_FALSE(scratch::exists(other / "Reelkeep"));
    expectHeld(library);
}

TEST(StartMove, FailureFinishesWithTheErrorAndNeverAsksForTheSwitch) {
    struct failureCase {
        const char *name;
        std::string library;
        std::string target; // "*" stands for the other volume
        std::string errorHolds;
    };
    const std::vector<failureCase> cases = {
        {"a missing library", "gone\\Reelkeep", "Drive\\Reelkeep", "gone\\Reelkeep"},
        {"the target's folder cannot be made", "Reelkeep", "file.txt\\Reelkeep", "file.txt"},
        {"a file in use", "Reelkeep", "*\\Reelkeep", "Reelkeep\\video\\Match.mp4"},
    };
    for (const failureCase &c : cases) {
        scratch::Dir dir;
        OtherVolume other;
        fillLibrary(dir / "Reelkeep");
        scratch::put(dir / "file.txt", "in the way");
        const bool inUse = c.target.starts_with("*");
        const std::string target = inUse ? other / "Reelkeep" : dir / c.target;
        std::optional<lockedFile> lock;
        if (inUse) {
            lock.emplace(dir / "Reelkeep\\video\\Match.mp4");
            ASSERT_TRUE(lock->held()) << c.name;
        }
        bool asked = false;
        background owner;

        const std::string id =
            startMove(owner, dir / c.library, target, {}, holdIn(dir),
                      [&asked](const std::string &, switchStep) { asked = true; });
        const json final = waitDone(owner, id);
        lock.reset();

        EXPECT_THAT(final.value("error", ""), StartsWith("Error: ")) << c.name;
        EXPECT_THAT(final.value("error", ""), HasSubstr(dir / c.errorHolds)) << c.name;
        EXPECT_FALSE(asked) << c.name;
        EXPECT_THAT(namesIn(other / ""),
                    testing::Not(testing::Contains(testing::EndsWith(".moving"))))
            << c.name;
        EXPECT_FALSE(scratch::exists(target)) << c.name;
        expectHeld(dir / "Reelkeep");
    }
}

} // namespace
