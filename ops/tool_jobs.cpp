#include "ops/tool_jobs.h"

#include "ops/tool_errors.h"

#include <algorithm>

toolJobTable toolJobs;

namespace {

void appendTail(std::string &tail, std::string_view chunk) {
    tail.append(chunk);
    if (tail.size() > stderrThreshold) {
        tail = tail.substr(tail.size() - stderrTail);
    }
}

json status(const toolJob &job) {
    json answer = json::object();
    answer["running"] = !job.done;
    answer["stdout"] = job.out.str();
    answer["stderr"] = job.errTail;
    if (job.done) {
        answer["exitCode"] = job.code;
    }
    return answer;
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

void toolJobTable::add(const std::string &id, std::shared_ptr<toolJob> job) {
    std::lock_guard lock(mu_);
    jobs_[id] = std::move(job);
}

std::shared_ptr<toolJob> toolJobTable::find(const std::string &id) {
    std::lock_guard lock(mu_);
    const auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
}

void toolJobTable::remove(const std::string &id) {
    std::lock_guard lock(mu_);
    jobs_.erase(id);
}

namespace toolops {

Answer job(const libraryContext &, const Request &request) {
    const std::string id = field(request, "id");
    const std::shared_ptr<toolJob> found = toolJobs.find(id);
    if (!found) {
        return std::unexpected(toolErrors::noSuchJob());
    }
    std::lock_guard lock(found->mu);
    json answer = status(*found);
    if (found->done) {
        toolJobs.remove(id);
    }
    return answer;
}

Answer cancel(const libraryContext &, const Request &request) {
    if (const std::shared_ptr<toolJob> found = toolJobs.find(field(request, "id"))) {
        found->cmd.terminate(1);
    }
    return true;
}

} // namespace toolops
