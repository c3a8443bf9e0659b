// Tool jobs: one record per started tool holding its process and what it has written, the wait
// that ends it, and the ops through which the page follows a job.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ops/jobs.h"
#include "ops/library.h"
#include "platform/process.h"

// Standard output is kept from its first byte while fewer than this many bytes are stored.
inline constexpr std::size_t stdoutLimit = 4'000'000;
// Standard error is kept as a tail: once it grows beyond the threshold, only the last
// stderrTail bytes remain.
inline constexpr std::size_t stderrThreshold = 8000;
inline constexpr std::size_t stderrTail = 4000;

// A growable byte buffer kept in fixed-size blocks: growing never copies what is stored, so a
// job's memory is what it holds plus at most one block.
class byteBlocks {
public:
    void append(std::string_view bytes);
    std::size_t size() const { return size_; }
    // Room taken, filled or not.
    std::size_t reserved() const { return blocks_.size() * blockSize; }
    std::string str() const;

private:
    static constexpr std::size_t blockSize = 64 * 1024;
    std::vector<std::string> blocks_;
    std::size_t size_ = 0;
};

struct toolJob {
    // Guards every field below once the job is registered. cmd is the exception: it is set
    // before registration and only its process is read afterwards, by cancel, without the lock.
    std::mutex mu;
    process::childCommand cmd;
    byteBlocks out;
    std::string errTail;
    bool done = false;
    std::int64_t code = 0;

    // What the page is shown of the job; the caller holds mu.
    json status() const;
};

// Waits for a started job's process and records how it ended once its output is complete.
void waitFor(toolJob &job);

// The writer for one stream of one job.
struct capWriter {
    toolJob &j;
    bool isErr = false;

    // Stores what the limits allow and always reports the whole chunk as written, so the tool
    // never sees a write fail.
    std::size_t Write(std::string_view chunk) const;
};
