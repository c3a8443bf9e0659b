// Moving the whole library to another place, as a copy job the page polls.
#pragma once

#include "ops/jobs.h"
#include "ops/work.h"
#include "platform/fs.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct copyJob;

// One entry of a move plan.
struct item {
    std::string rel; // path relative to the library, backslash separated
    bool dir = false;
    std::int64_t size = 0;    // bytes of a file; 0 for a folder
    std::int64_t written = 0; // last write of a file (fs::fileStatus); 0 for a folder

    bool operator==(const item &) const = default;
};

// Judges a move target for library: a message for the user, or nothing when the target is
// acceptable. A target folder holding nothing but clutter is deleted to make room; a target
// that is the library or holds it is refused before anything is deleted.
std::optional<std::string> checkMoveTarget(std::string_view library, std::string_view target);

// What a copying move carries over, every folder before every file: the library's contents in
// walk order (each folder before what it holds, names in byte order), without clutter and
// anything beneath a clutter folder. The first entry that cannot be read stops the walk, and
// so does the first link or junction: a copy would leave out what it points to, so the user
// is told to settle it first.
sysResult<std::vector<item>> movePlan(std::string_view library);

// The move for when a rename cannot do it: the plan is copied into the staging folder
// "." + name + ".moving" beside target, which is then renamed into place. The library then goes
// to the Recycle Bin, its links removed first so that no delete can reach past it, but only
// when it still is as the plan found it and its volume has a Recycle Bin; otherwise it stays
// where it is, complete. On failure the staging folder is gone and the library untouched; a stop
// asked for while files are copied is such a failure.
sysResult<> moveByCopy(const std::string &library, const std::string &target, copyJob &job,
                       std::stop_token stop = {});

// After its plan has been copied, sends library to the Recycle Bin where that cannot destroy
// anything of the user's: only when it still holds what the plan was made from (the same
// entries, sizes and write times), lies on a volume with a Recycle Bin, and holds no link once
// every link inside it has been removed as a link. Otherwise it stays where it is.
void retireLibrary(const std::string &library, const std::vector<item> &plan);

// Starts the move of library to target on a thread of owner's and answers the job's id at once.
// done runs on that thread after the job has finished successfully, never after a failure or a
// stop; work is held until the thread ends.
std::string startMove(background &owner, std::string library, std::string target, libraryWork work,
                      std::function<void()> done);
