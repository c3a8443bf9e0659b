// Copy jobs: background copies into the library record their progress here, and the page polls
// them by id. A job's lock guards its fields only for counter updates and reads, never during
// file input or output; a poll that forgets a finished job holds it while it takes the table's
// lock, the one order ops/jobs.h allows.
#pragma once

#include "ops/jobs.h"
#include "ops/library.h"
#include "platform/fs.h"
#include "platform/stop.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct copyJob {
    std::mutex mu;
    std::int64_t copied = 0;
    std::int64_t total = 0;
    bool done = false;
    std::string err;
    std::vector<std::string> names;

    void add(std::int64_t n);
    void setTotal(std::int64_t n);
    void appendName(std::string name);
    // Counts all of the total as copied, for a job whose work is whole however often parts of
    // it were copied again.
    void countAllCopied();
    // Marks the job done, failed with "Error: " + *error when an error is given. A task calls
    // it once, as its last change to the job.
    void finish(const std::string *error = nullptr);
    // done, copied, total and names, plus error when the job failed, read in one go.
    json snapshot();
    // What snapshot reads, for a caller that holds mu.
    json status() const;
};

// A new job filed in owner's table of copies under a fresh id.
std::pair<std::string, std::shared_ptr<copyJob>> newCopyJob(background &owner);

// The job's snapshot, or the "no such job" error; a done job is dropped from owner's table when
// forgetWhenDone is set.
pageAnswer jobStatus(background &owner, const std::string &id, bool forgetWhenDone);

// Copies src to the temporary file beside dst ("." + name + ".copying") in 8 MiB chunks,
// counting the bytes into job, checks that the copy has the size the source had when it was
// opened, and then calls place to hand the complete copy over to its final place, as
// fs::replaceThrough does, the copy's data on the disk before it is placed. The temporary file
// is made only where none exists or the one there is a leftover that no copy holds open
// (another copy may be writing it), failing with ERROR_FILE_EXISTS otherwise; it is held open
// until it has been placed. A stop asked for ends the copy
// before its next chunk and is never followed by place. The temporary file is removed on every
// failure before place, and by the stop itself while the copy is stuck in a read.
sysResult<> copyCountingThen(std::string_view src, std::string_view dst, copyJob &job,
                             const fs::fileStep &place, stopToken stop = {});

// Copies src straight into a new file at dst, counting and checking as copyCountingThen does.
// Only for a target in a folder that is itself temporary, such as a move's staging folder: a
// failure may leave a partial file at dst, which goes with its folder. A stop asked for ends it
// before its next chunk.
sysResult<> copyCountingInto(std::string_view src, std::string_view dst, copyJob &job,
                             stopToken stop = {});
