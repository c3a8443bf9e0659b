#include "ops/copy_jobs.h"

#include "platform/paths.h"
#include "platform/sysdll.h"

#include <algorithm>
#include <map>
#include <span>

#include <bcrypt.h>

namespace {

// Texts the page sees.
constexpr std::string_view noSuchJob = "no such job";
constexpr std::string_view copiedIncompletely = " didn't copy completely";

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
    return fs::temporaryName(dst, ".", ".copying");
}

// A failed copy never leaves its partial temporary file behind; the removal's own failure
// would only hide the error that matters.
void discard(const std::string &temporary) {
    static_cast<void>(fs::remove(temporary));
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
    const auto copied =
        fs::copyBytes(from.file, out, from.size, [&job](std::int64_t n) { job.add(n); });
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
    // A source that grew while it was copied must not show more than all of the job.
    status["copied"] = std::min(copied, total);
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
