#include "studio_jobs.h"

#include "paths.h"
#include "sysdll_windows.h"

#include <algorithm>
#include <map>
#include <span>

#include <bcrypt.h>

namespace {

// Texts the page sees.
constexpr std::string_view noSuchJob = "no such job";
constexpr std::string_view copiedIncompletely = " didn't copy completely";

// One buffer of at most this size per copy keeps the number of system calls (and lock
// updates) low without holding much memory per running task.
constexpr std::size_t chunkSize = 0x800000;

struct jobTable {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<copyJob>> jobs;
};

jobTable &copyJobs() {
    static jobTable table;
    return table;
}

std::shared_ptr<copyJob> findJob(const std::string &id) {
    jobTable &table = copyJobs();
    const std::lock_guard lock(table.mu);
    const auto it = table.jobs.find(id);
    return it == table.jobs.end() ? nullptr : it->second;
}

void forgetJob(const std::string &id) {
    jobTable &table = copyJobs();
    const std::lock_guard lock(table.mu);
    table.jobs.erase(id);
}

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

// A file smaller than a chunk gets a buffer just past its size, so the end still shows as an
// empty read. Fresh memory is not free to read into (Wine commits every page of the buffer it
// is handed), and a library move copies thousands of small files.
std::size_t bufferFor(std::int64_t size) {
    return static_cast<std::size_t>(std::min<std::int64_t>(chunkSize, size + 1));
}

// Moves every byte of in, whose size was size when it was opened, to out, counting each chunk
// into job once it is written.
SysResult<> pump(fs::File &in, fs::File &out, copyJob &job, std::int64_t size) {
    const std::size_t length = bufferFor(size);
    const auto buffer = std::make_unique_for_overwrite<char[]>(length);
    for (;;) {
        const auto n = in.read({buffer.get(), length});
        if (!n) {
            return std::unexpected(n.error());
        }
        if (*n == 0) {
            return {};
        }
        if (auto written = out.write({buffer.get(), *n}); !written) {
            return written;
        }
        job.add(static_cast<std::int64_t>(*n));
    }
}

bool hasSize(const std::string &path, std::int64_t size) {
    const auto status = fs::stat(path);
    return status && status->size == size;
}

// bcrypt.dll is no known DLL: imported, it would be taken from the program's folder first, which
// in the pocket edition is the library the page writes to.
void randomBytes(std::span<std::uint8_t> bytes) {
    using fn = NTSTATUS(WINAPI *)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
    static const auto genRandom = sysdll::function<fn>(L"bcrypt.dll", "BCryptGenRandom");
    if (genRandom != nullptr) {
        genRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                  BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    }
}

} // namespace

std::string hexID(const std::array<std::uint8_t, 8> &bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string id;
    for (const std::uint8_t b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

std::string newJobID() {
    std::array<std::uint8_t, 8> bytes{};
    randomBytes(bytes);
    return hexID(bytes);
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
    json status = json::object();
    status["done"] = done;
    status["copied"] = copied;
    status["total"] = total;
    status["names"] = names;
    if (!err.empty()) {
        status["error"] = err;
    }
    return status;
}

std::pair<std::string, std::shared_ptr<copyJob>> newCopyJob() {
    auto job = std::make_shared<copyJob>();
    std::string id = newJobID();
    jobTable &table = copyJobs();
    const std::lock_guard lock(table.mu);
    table.jobs[id] = job;
    return {std::move(id), std::move(job)};
}

Answer jobStatus(const std::string &id, bool forgetWhenDone) {
    const std::shared_ptr<copyJob> job = findJob(id);
    if (!job) {
        return std::unexpected(fail("NotFoundError", noSuchJob));
    }
    json status = job->snapshot();
    if (forgetWhenDone && status["done"].get<bool>()) {
        forgetJob(id);
    }
    return status;
}

SysResult<> copyCountingThen(std::string_view src, std::string_view dst, copyJob &job,
                             const placeCopy &place) {
    auto in = fs::File::openRead(src);
    if (!in) {
        return std::unexpected(in.error());
    }
    const auto size = in->size();
    if (!size) {
        return std::unexpected(size.error());
    }
    const std::string temporary = temporaryFor(dst);
    auto out = fs::File::create(temporary);
    if (!out) {
        return std::unexpected(out.error());
    }
    if (auto copied = pump(*in, *out, job, *size); !copied) {
        static_cast<void>(out->close());
        discard(temporary);
        return copied;
    }
    if (auto closed = out->close(); !closed) {
        discard(temporary);
        return closed;
    }
    if (!hasSize(temporary, *size)) {
        discard(temporary);
        return std::unexpected(SysError{paths::base(src) + std::string(copiedIncompletely)});
    }
    return place(temporary);
}

SysResult<> copyCounting(std::string_view src, std::string_view dst, copyJob &job) {
    const std::string target(dst);
    return copyCountingThen(src, dst, job, [&target](const std::string &temporary) {
        return fs::renameRetrying(temporary, target);
    });
}
