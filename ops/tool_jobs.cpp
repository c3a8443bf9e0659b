/*
 * Collects what a running tool writes and answers the page about it. The process's writers go
 * through capWriter, which stores output in the toolJob under its mu; waitFor blocks until the
 * process ends, then sets done and code under the same lock. The job op polls the table for that
 * state, while cancel only terminates the process and leaves recording the end to waitFor.
 */
#include "ops/tool_jobs.h"

#include "ops/page_errors.h"
#include "ops/tool_ops.h"

#include <algorithm>

namespace {

void appendTail(std::string &tail, std::string_view chunk) {
    tail.append(chunk);
    // Trimming starts well above the size it cuts to, so small chunks do not each cost a copy:
    // 7,900 bytes plus 200 make 8,100, cut to the last 4,000.
    if (tail.size() > stderrThreshold) {
        tail = tail.substr(tail.size() - stderrTail);
    }
}

} // namespace

void byteBlocks::append(std::string_view bytes) {
    size_ += bytes.size();
    while (!bytes.empty()) {
        if (blocks_.empty() || blocks_.back().size() == blockSize) {
            blocks_.emplace_back().reserve(blockSize);
        }
        std::string &last = blocks_.back();
        const std::size_t taken = std::min(bytes.size(), blockSize - last.size());
        last.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
    }
}

std::string byteBlocks::str() const {
    std::string all;
    all.reserve(size_);
    for (const std::string &block : blocks_) {
        all += block;
    }
    return all;
}

std::size_t capWriter::Write(std::string_view chunk) const {
    std::lock_guard lock(j.mu);
    if (isErr) {
        appendTail(j.errTail, chunk);
    } else if (j.out.size() < stdoutLimit) {
        j.out.append(chunk);
    }
    return chunk.size();
}

json toolJob::status() const {
    json answer = json::object();
    answer["running"] = !done;
    answer["stdout"] = out.str();
    answer["stderr"] = errTail;
    // Left out while the tool runs, as code is still 0 then and would read as a success.
    if (done) {
        answer["exitCode"] = code;
    }
    return answer;
}

void waitFor(toolJob &job) {
    // Waits before taking the lock: the writers and status need mu while the process runs. A
    // failed wait is recorded as exit code 1.
    const sysResult<DWORD> exit = job.cmd.wait();
    std::lock_guard lock(job.mu);
    job.done = true;
    job.code = exit ? static_cast<std::int64_t>(*exit) : 1;
}

namespace toolops {

pageAnswer job(const libraryContext &lib, const pageRequest &request) {
    auto status = lib.Work->tools().poll(field(request, "id"), onDone::forget);
    if (!status) {
        return pageErrors::noSuchJob();
    }
    return std::move(*status);
}

pageAnswer cancel(const libraryContext &lib, const pageRequest &request) {
    if (const std::shared_ptr<toolJob> found = lib.Work->tools().find(field(request, "id"))) {
        found->cmd.terminate(1);
    }
    return true;
}

} // namespace toolops
