#include "ops/copy_jobs.h"

#include "platform/paths.h"

#include <algorithm>

namespace {

// Texts the page sees.
constexpr std::string_view noSuchJob = "no such job";
constexpr std::string_view copiedIncompletely = " didn't copy completely";

// One buffer of at most this size per copy keeps the number of system calls (and lock
// updates) low without holding much memory per running task.
constexpr std::size_t chunkSize = 0x800000;

// Reads never go below this size: a file that was empty or small when it was opened and grows
// meanwhile (a recording, a tool's output) would otherwise be copied a few bytes at a time.
constexpr std::size_t smallestChunk = 0x10000;

std::string temporaryFor(std::string_view dst) {
    std::string name = ".";
    name += paths::base(dst);
    name += ".copying";
    return paths::join({paths::dir(dst), name});
}

// A failed copy never leaves its partial temporary file behind; the removal's own failure
// would only hide the error that matters.
void discard(const std::string &temporary) {
    static_cast<void>(fs::remove(temporary));
}

// Moves every byte of in, whose size was size when it was opened, to out, counting each chunk
// into job once it is written; the count of bytes moved.
SysResult<std::int64_t> pump(fs::File &in, fs::File &out, copyJob &job, std::int64_t size) {
    const std::size_t length = copyBufferFor(size);
    const auto buffer = std::make_unique_for_overwrite<char[]>(length);
    std::int64_t moved = 0;
    for (;;) {
        const auto n = in.read({buffer.get(), length});
        if (!n) {
            return std::unexpected(n.error());
        }
        if (*n == 0) {
            return moved;
        }
        if (auto written = out.write({buffer.get(), *n}); !written) {
            return std::unexpected(written.error());
        }
        moved += static_cast<std::int64_t>(*n);
        job.add(static_cast<std::int64_t>(*n));
    }
}

// A source open for copying, with its size when it was opened.
struct source {
    fs::File file;
    std::int64_t size = 0;
};

SysResult<source> openSource(std::string_view src) {
    auto in = fs::File::openRead(src);
    if (!in) {
        return std::unexpected(in.error());
    }
    const auto size = in->size();
    if (!size) {
        return std::unexpected(size.error());
    }
    return source{std::move(*in), *size};
}

// Copies all of from into the new file out and closes it, failing when the copy does not have
// the size the source had when it was opened (it changed meanwhile). The bytes written are
// what the new file holds, so no status of it is asked for.
SysResult<> fillFrom(source &from, fs::File &out, copyJob &job, std::string_view src) {
    const auto copied = pump(from.file, out, job, from.size);
    if (!copied) {
        static_cast<void>(out.close());
        return std::unexpected(copied.error());
    }
    if (auto closed = out.close(); !closed) {
        return closed;
    }
    if (*copied != from.size) {
        return std::unexpected(SysError{paths::base(src) + std::string(copiedIncompletely)});
    }
    return {};
}

} // namespace

// Fresh memory is not free to read into (Wine commits every page of the buffer it is handed),
// and a library move copies thousands of small files.
std::size_t copyBufferFor(std::int64_t size) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(size + 1, smallestChunk, chunkSize));
}

void copyJob::add(std::int64_t n) {
    const std::lock_guard lock(mu);
    copied += n;
}

void copyJob::setTotal(std::int64_t n) {
    const std::lock_guard lock(mu);
    total = n;
}

void copyJob::appendName(std::string name) {
    const std::lock_guard lock(mu);
    names.push_back(std::move(name));
}

void copyJob::finish(const std::string *error) {
    const std::lock_guard lock(mu);
    done = true;
    if (error) {
        err = "Error: " + *error;
    }
}

json copyJob::snapshot() {
    const std::lock_guard lock(mu);
    return status();
}

json copyJob::status() const {
    json answer = json::object();
    answer["done"] = done;
    // A source that grew while it was copied must not show more than all of the job.
    answer["copied"] = std::min(copied, total);
    answer["total"] = total;
    answer["names"] = names;
    if (!err.empty()) {
        answer["error"] = err;
    }
    return answer;
}

std::pair<std::string, std::shared_ptr<copyJob>> newCopyJob(background &owner) {
    auto job = std::make_shared<copyJob>();
    std::string id = newJobID();
    owner.copies().add(id, job);
    return {std::move(id), std::move(job)};
}

Answer jobStatus(background &owner, const std::string &id, bool forgetWhenDone) {
    auto status = owner.copies().poll(id, forgetWhenDone ? onDone::forget : onDone::keep);
    if (!status) {
        return std::unexpected(fail("NotFoundError", noSuchJob));
    }
    return std::move(*status);
}

SysResult<> copyCountingThen(std::string_view src, std::string_view dst, copyJob &job,
                             const placeCopy &place) {
    auto from = openSource(src);
    if (!from) {
        return std::unexpected(from.error());
    }
    const std::string temporary = temporaryFor(dst);
    auto out = fs::File::create(temporary);
    if (!out) {
        return std::unexpected(out.error());
    }
    if (auto filled = fillFrom(*from, *out, job, src); !filled) {
        discard(temporary);
        return filled;
    }
    return place(temporary);
}

SysResult<> copyCountingInto(std::string_view src, std::string_view dst, copyJob &job) {
    auto from = openSource(src);
    if (!from) {
        return std::unexpected(from.error());
    }
    auto out = fs::File::create(dst);
    if (!out) {
        return std::unexpected(out.error());
    }
    return fillFrom(*from, *out, job, src);
}

SysResult<> copyCounting(std::string_view src, std::string_view dst, copyJob &job) {
    const std::string target(dst);
    return copyCountingThen(src, dst, job, [&target](const std::string &temporary) {
        return fs::renameRetrying(temporary, target);
    });
}
