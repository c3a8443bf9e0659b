#include "ops/jobs.h"

#include "ops/detail/jobs.h"
#include "platform/sysdll.h"

#include <initializer_list>
#include <span>
#include <utility>

#include <bcrypt.h>

namespace {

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

background::~background() {
    std::list<runner> copies;
    {
        const std::lock_guard lock(mu_);
        closing_ = true;
        copies.splice(copies.end(), copyThreads_);
    }
    // Every thread is asked before any is waited for, so that none waits for the one before it.
    for (runner &copy : copies) {
        copy.stop.requestStop();
    }
    const auto deadline = std::chrono::steady_clock::now() + endBound;
    for (runner &copy : copies) {
        copy.joinBy(deadline);
    }
}

background::runner::~runner() {
    if (thread.joinable()) {
        thread.join();
    }
}

bool background::runner::ended() {
    const std::lock_guard lock(end->mu);
    return end->ended;
}

void background::runner::joinBy(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(end->mu);
    if (!end->changed.wait_until(lock, deadline, [this] { return end->ended; })) {
        end->changed.wait(lock, [this] { return end->ended || end->stalling; });
    }
    const bool ended = end->ended;
    lock.unlock();
    if (ended) {
        thread.join();
    } else {
        thread.detach();
    }
}

namespace {

// The end mark of the owner's thread running here; null on any other thread.
thread_local background::endMark *runningMark = nullptr;

void markStalling(bool stalling) {
    if (runningMark != nullptr) {
        const std::lock_guard lock(runningMark->mu);
        runningMark->stalling = stalling;
        runningMark->changed.notify_all();
    }
}

} // namespace

stallable::stallable() {
    markStalling(true);
}

stallable::~stallable() {
    markStalling(false);
}

void background::startCopy(work copy) {
    start(copyThreads_, std::move(copy));
}

void background::startTool(std::move_only_function<void()> wait) {
    std::thread(std::move(wait)).detach();
}

void background::start(std::list<runner> &runners, work job) {
    std::list<runner> finished; // joined once the lock is released
    std::unique_lock lock(mu_);
    if (closing_) {
        lock.unlock();
        stopSource stop;
        stop.requestStop();
        std::thread([&job, token = stop.token()] { job(token); }).join();
        return;
    }
    for (auto it = runners.begin(); it != runners.end();) {
        const auto next = std::next(it);
        if (it->ended()) {
            finished.splice(finished.end(), runners, it);
        }
        it = next;
    }
    runner &added = runners.emplace_back();
    added.thread =
        std::thread([job = std::move(job), end = added.end, stop = added.stop.token()]() mutable {
            runningMark = end.get();
            job(stop);
            // The work goes before the end is marked: what it holds is released within the bound.
            job = nullptr;
            const std::lock_guard lock(end->mu);
            end->ended = true;
            end->changed.notify_all();
        });
}
