#include "ops/copy_jobs.h"

#include "ops/detail/copy_jobs.h"
#include "ops/page_errors.h"
#include "ops/temporaries.h"
#include "platform/paths.h"

#include <algorithm>

namespace {

// Texts the page sees.
constexpr std::string_view copiedIncompletely = " didn't copy completely";

std::string temporaryFor(std::string_view dst) {
    return fs::temporaryName(dst, ".", ".copying");
}

// Copies all of from into the new file out and puts it on the disk, failing when the copy does
// not have the size the source had when it was opened (it changed meanwhile), or when a stop
// was asked for meanwhile: a thread left behind in a read must not go on to place what it
// copied. The bytes written are what the new file holds, so no status of it is asked for.
// Closing out is the caller's.
sysResult<> fillFrom(fs::sizedFile &from, fs::openFile &out, copyJob &job, std::string_view src,
                     stopToken stop) {
    sysResult<std::int64_t> copied;
    {
        const stallable reads;
        copied = fs::copyBytes(
            from.file, out, from.size, [&job](std::int64_t n) { job.add(n); }, stop);
    }
    if (copied && stop.stopRequested()) {
        copied = std::unexpected(sysError("copy", out.path(), ERROR_OPERATION_ABORTED));
    }
    if (!copied) {
        return std::unexpected(copied.error());
    }
    if (auto flushed = out.flush(); !flushed) {
        return flushed;
    }
    if (*copied != from.size) {
        return std::unexpected(
            systemError::own(paths::base(src) + std::string(copiedIncompletely)));
    }
    return {};
}

// The temporary file of a copy, made only where none exists, since another copy, in this
// program or another window, may be writing it. One that no copy holds open was left by a copy
// that never finished (the program ended in the middle of it): it is removed and made afresh,
// so that it does not keep its name from every later add.
sysResult<fs::openFile> createTemporary(const std::string &temporary) {
    auto out = fs::openFile::createNew(temporary);
    if (!out && out.error().code == ERROR_FILE_EXISTS && fs::removeUnheld(temporary)) {
        out = fs::openFile::createNew(temporary);
    }
    return out;
}

} // namespace

void copyJob::add(std::int64_t n) {
    const std::lock_guard lock(mu);
    copied += n;
}

void copyJob::setTotal(std::int64_t n) {
    const std::lock_guard lock(mu);
    total = n;
}

void copyJob::countAllCopied() {
    const std::lock_guard lock(mu);
    copied = total;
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
    std::string id = owner.copies().file(job);
    return {std::move(id), std::move(job)};
}

pageAnswer jobStatus(background &owner, const std::string &id, bool forgetWhenDone) {
    auto status = owner.copies().poll(id, forgetWhenDone ? onDone::forget : onDone::keep);
    if (!status) {
        return pageErrors::noSuchJob();
    }
    return std::move(*status);
}

sysResult<> copyCountingThen(std::string_view src, std::string_view dst, copyJob &job,
                             const fs::fileStep &place, stopToken stop) {
    auto from = fs::openSized(src);
    if (!from) {
        return std::unexpected(from.error());
    }
    const std::string temporary = temporaryFor(dst);
    const temporaries::entry journaled(temporary);
    auto out = createTemporary(temporary);
    if (!out) {
        return std::unexpected(out.error());
    }
    // The temporary file is this copy's alone from here until it is placed, so a failed fill
    // may remove it. It stays open until then, the mark by which another add tells it from a
    // leftover; once its data is on the disk, closing it can lose nothing.
    const auto countingFill = [&](const std::string &) {
        // A read from a stalled source may never return, and a closing program does not wait
        // for it: whoever asks for the stop removes the file (the fill's failure removes it
        // again, and that removal's failure is not the error that matters).
        const stopCallback removeOnStop(stop,
                                        [&temporary] { static_cast<void>(fs::remove(temporary)); });
        return fillFrom(*from, *out, job, src, stop);
    };
    return fs::replaceThrough(temporary, countingFill, place);
}

sysResult<> copyCountingInto(std::string_view src, std::string_view dst, copyJob &job,
                             stopToken stop) {
    auto from = fs::openSized(src);
    if (!from) {
        return std::unexpected(from.error());
    }
    auto out = fs::openFile::create(dst);
    if (!out) {
        return std::unexpected(out.error());
    }
    if (auto filled = fillFrom(*from, *out, job, src, std::move(stop)); !filled) {
        return filled;
    }
    return out->close();
}

sysResult<> copyCounting(std::string_view src, std::string_view dst, copyJob &job) {
    return copyCountingThen(src, dst, job, fs::renameOnto(dst));
}
