// The steps of a library move, for the move itself and its tests, in the order the move takes
// them: the plan of what it carries, the copy it brings up to date round by round, the switch
// step that brings the page's last changes across, and the retiring of the old library.
#pragma once

#include "ops/library.h"
#include "ops/move/move_record.h"
#include "ops/page_changes.h"
#include "ops/work.h"
#include "platform/fs.h"
#include "platform/recycle.h"
#include "platform/stop.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct copyJob;

// The refusals and failures of a move the user sees, after "Error: ".
namespace moveMessage {
inline constexpr std::string_view sameFolder = "That's where the library is already.";
inline constexpr std::string_view insideLibrary = "Choose a place outside the library itself.";
inline constexpr std::string_view holdsLibrary =
    "That folder holds the library. Choose a place outside it.";
inline constexpr std::string_view targetInUse =
    "There's already a folder called \xE2\x80\x9C%s\xE2\x80\x9D with things in it there. "
    "Choose another place.";
inline constexpr std::string_view targetIsFile =
    "There's a file where the library would go, %s. Move or rename that file, or choose "
    "another place.";
inline constexpr std::string_view holdsLink =
    "Your library holds a link, %s. Move what it points to into the library, or remove the "
    "link, then try again.";
inline constexpr std::string_view caseTwins =
    "Your library holds %s and %s, whose names differ only in letter case. Rename one of them, "
    "then try again.";
inline constexpr std::string_view rewrittenName =
    "Couldn't move %s: the new place doesn't take a name that ends in a dot or a space. Rename "
    "it in the library, then try again.";
inline constexpr std::string_view stopped = "The move was stopped.";
inline constexpr std::string_view keepsChanging =
    "Another program keeps changing %s in the library. Close that program, then try again.";
} // namespace moveMessage

// The plan (move_plan.cpp).

// One entry of a move plan.
struct item {
    std::string rel; // path relative to the library, backslash separated
    bool dir = false;
    std::int64_t size = 0;    // bytes of a file; 0 for a folder
    std::int64_t written = 0; // last write of a file (fs::fileStatus); 0 for a folder

    bool operator==(const item &) const = default;
};

// What a copying move carries over, every folder before every file: the library's contents in
// walk order (each folder before what it holds, names in byte order), without clutter and
// anything beneath a clutter folder. The first entry that cannot be read stops the walk, and
// so do the first link or junction (a copy would leave out what it points to) and the first
// two names in one folder that differ only in letter case (one would take the other's place
// where letter case does not count): the user is told to settle it first. Names are reached
// as they are written, so one that Windows would rewrite (a trailing dot or space) is carried.
sysResult<std::vector<item>> movePlan(std::string_view library);

// What library (in the \\?\ form) holds now at and beneath rel, as a plan has it: nothing for
// what is gone or clutter.
sysResult<std::vector<item>> planAt(const std::string &library, const std::string &rel);

std::map<std::string, item> byRel(const std::vector<item> &plan);

// The library paths among noted, relative to library; the others are another library's.
std::set<std::string> relsIn(const std::string &library, const std::set<std::string> &noted);

// The rounds (move_rounds.cpp).

// A copy of a library being made at dest, and what of the library it holds.
struct libraryCopy {
    std::string library; // both in the \\?\ form
    std::string dest;
    std::vector<item> held{}; // sorted by rel

    // Brings across to dest what the library now holds at and beneath scope ("" for all of
    // it), as now describes it: what is gone goes, new folders are made, new and changed files
    // are copied, and so is every file in forced, whatever its times say. The paths it changed
    // at dest. A stop asked for ends it between two entries.
    sysResult<std::set<std::string>> bring(copyJob &job, const std::string &scope,
                                           const std::vector<item> &now,
                                           const std::set<std::string> &forced,
                                           stopToken stop = {});
};

// A move between its thread and its switch step. The claim on the library and the log of the
// page's changes live here for as long as either needs them, so that the claim lasts until the
// switch step has run or can no longer run.
struct moveState {
    std::string library; // as the user knows it
    std::string target;
    std::shared_ptr<copyJob> job;
    libraryWork work;
    pageChangeFeed changes;
    pageChanges log{changes};
    libraryCopy copy{};
    bool renamed = false;
    // What the switch step looks at again: the page's changes noted since the last round, which
    // it copies whatever their times say, and the page's temporary files that round saw.
    std::set<std::string> noted{};
    std::set<std::string> passing{};

    std::mutex mu{};
    std::condition_variable settledChange{};
    std::optional<std::string> outcome{}; // how the switch step ended, "" when it switched
    std::string token = moveToken();      // the mark of this move's record and copy
    // For as long as the move may write its record: no other move starts meanwhile.
    std::optional<moveRecordHold> recordHold{};
};

// Notes in the move's record the step the move is about to take, so that a start after the
// program ended in the middle of it can tell where the library is. A record that cannot be
// written leaves the move as it was without one.
void noteStep(const moveState &move, moveStep step);

// Copies the library into a fresh staging folder, then brings it up to date round by round
// until a round finds nothing new but the page's own changes, which the switch step brings
// across again, and renames it into place. Changes the page did not make in every one of a few
// rounds fail the move: another program keeps writing to the library. The staging folder bears
// the move's token, and so does the first file the move writes into it. The job's total is the
// library's size when the copy began, so its progress never goes back, and all of it counts as
// copied once the copy is in place. Whatever an earlier
// failed move left in the staging folder is cleared first; on failure nothing of the staging
// folder stays. A stop asked for ends the copy between two entries.
sysResult<> copyIntoPlace(moveState &move, stopToken stop);

// The switch step (move_switch.cpp).

// The step the switch runs for move on the UI thread: it brings the page's last changes across,
// and once the switch is settled records how it ended, taking the new copy away if it failed.
switchStep stepOf(const std::shared_ptr<moveState> &move);

// How the switch step ended; nothing when the owner stopped first (the window closed, and the
// step may yet run once the owner has ended).
std::optional<std::string> awaitSwitch(moveState &move, const stopToken &stop);

// Retiring the old library (move_retire.cpp).

// After its plan has been copied, hands library to toBin (the Recycle Bin) where that cannot
// destroy anything of the user's: only when it still holds what the plan was made from (the same
// entries, sizes and write times), lies on a volume that may have a Recycle Bin, and holds no
// link once every link inside it has been removed as a link. Otherwise it stays where it is.
void retireLibrary(const std::string &library, const std::vector<item> &plan,
                   const std::function<bool(const std::string &)> &toBin = recycle);
