// The steps of a library move, for the move itself and its tests: the plan of what it carries,
// the copy it brings up to date round by round, and the retiring of the old library.
#pragma once

#include "platform/fs.h"
#include "platform/recycle.h"
#include "platform/stop.h"

#include <cstdint>
#include <functional>
#include <set>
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

// What a copying move carries over, every folder before every file: the library's contents in
// walk order (each folder before what it holds, names in byte order), without clutter and
// anything beneath a clutter folder. The first entry that cannot be read stops the walk, and
// so do the first link or junction (a copy would leave out what it points to) and the first
// two names in one folder that differ only in letter case (one would take the other's place
// where letter case does not count): the user is told to settle it first. Names are reached
// as they are written, so one that Windows would rewrite (a trailing dot or space) is carried.
sysResult<std::vector<item>> movePlan(std::string_view library);

// A copy of a library being made at dest, and what of the library it holds.
struct libraryCopy {
    std::string library; // both in the \\?\ form
    std::string dest;
    std::vector<item> held{}; // sorted by rel
    std::int64_t total = 0;   // the bytes counted into the job so far

    // Brings across to dest what the library now holds at and beneath scope ("" for all of
    // it), as now describes it: what is gone goes, new folders are made, new and changed files
    // are copied, and so is every file in forced, whatever its times say. The paths it changed
    // at dest. A stop asked for ends it between two entries.
    sysResult<std::set<std::string>> bring(copyJob &job, const std::string &scope,
                                           const std::vector<item> &now,
                                           const std::set<std::string> &forced,
                                           stopToken stop = {});
};

// After its plan has been copied, hands library to toBin (the Recycle Bin) where that cannot
// destroy anything of the user's: only when it still holds what the plan was made from (the same
// entries, sizes and write times), lies on a volume that may have a Recycle Bin, and holds no
// link once every link inside it has been removed as a link. Otherwise it stays where it is.
void retireLibrary(const std::string &library, const std::vector<item> &plan,
                   const std::function<bool(const std::string &)> &toBin = recycle);
