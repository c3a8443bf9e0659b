// Moving the whole library to another place, as a copy job the page polls.
#pragma once

#include "ops/jobs.h"
#include "ops/library.h"
#include "ops/move/move_record.h"
#include "ops/work.h"
#include "platform/recycle.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Judges a move target for library: a message for the user, or nothing when the target is
// acceptable. A target folder holding nothing but clutter is deleted to make room; a target
// that is the library or holds it, or a file, is refused before anything is deleted.
std::optional<std::string> checkMoveTarget(std::string_view library, std::string_view target);

// The refusal of a move while another window's move runs, after "Error: ".
inline constexpr std::string_view anotherMoveRunning =
    "Another Reelkeep window is moving a library. Wait until that move has finished, then try "
    "again.";

// The refusal of a move while a move that never finished waits for a start on its library to
// settle it, after "Error: ". %s: that library.
inline constexpr std::string_view unfinishedMoveWaiting =
    "The move of the library %s did not finish. Open that library in Reelkeep so that the move "
    "can be finished or undone, then try again.";

// Asks for the switch to the library given, with what must run in the same step.
using switchRequest = std::function<void(const std::string &, switchStep)>;

// Starts the move of library to target on a thread of owner's and answers the job's id at once.
// The move keeps hold, which no other move can take meanwhile, until it has ended.
// Within one volume the library is renamed; otherwise its plan is copied into the staging
// folder stagingFolder names beside target, again and again until a round finds nothing
// new but the page's own changes (a library another program keeps changing fails the move after
// a few rounds), and then renamed into place. Either way the switch is then asked of onSwitch,
// whose step fails when another window holds the library and otherwise brings the page's last
// changes across: only once the switch has been made is the old library retired and the job
// finished; a failed step fails the job and takes the new copy away, the library staying in
// use. The claim work lasts until the switch step has run or can no longer run.
std::string startMove(background &owner, std::string library, std::string target, libraryWork work,
                      moveRecordHold hold, switchRequest onSwitch);

// What start-up does with what a move that never finished left.

// Whether copy holds nothing but what a move of library with token copied there: the file
// tokenFile names, and otherwise only entries library has, each file at its size, or at most
// its size when partly copied. Anything else may be the user's.
bool holdsOnlyTheMovesCopy(const std::string &library, const std::string &copy,
                           std::string_view token, bool partly);

// Hands the move's copy to toBin as a move retires a library: only where the shell will recycle
// it, every link inside removed as a link first. Otherwise it stays.
void retireCopy(const std::string &copy,
                const std::function<bool(const std::string &)> &toBin = recycle);

// Retires library, copied to moved by a move that switched, as the move would have: only when it
// holds nothing that moved lacks (every entry there, each file at the same size and written no
// later than its copy), through toBin as retireCopy hands on a copy.
void retireMovedLibrary(const std::string &library, const std::string &moved,
                        const std::function<bool(const std::string &)> &toBin = recycle);
