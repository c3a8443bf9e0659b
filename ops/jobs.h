// Jobs: the work the page starts and then follows by id (copies into or of the library, tool
// runs), the tables it follows them in, and the threads that do the work. Start-up holds the one
// owner, `background`, and ends it before anything the work uses is destroyed. The owner also
// holds what that work shares: the claims on the library (ops/work.h), the names adds hold
// (ops/reserved_name.h) and the feed of the page's changes to a move (ops/page_changes.h).
//
// Ids are 16 lowercase hexadecimal digits from 8 random bytes, one form and one source for both
// kinds of job, since the page sees them.
//
// The forget rule, the same for every table: a record is dropped only by a poll that asks to
// forget, and only once that poll has answered it finished. A running record is never dropped;
// a finished one that no forgetting poll reaches stays until its owner goes. Which polls forget
// is the op's to say: a tool's "job" and a copy's "addStatus" forget, a copy's "moveStatus"
// never does.
//
// The end of the owner, in this order: it stops accepting copies (one handed in later is asked
// to stop at once and waited for), copies are asked to stop at their next safe point, every
// copy thread is joined, and only then are the tables destroyed, with the records the threads
// used. Tools are not the owner's to end: a tool still running when the program closes (an
// export, say) runs on to its end; the thread waiting for it owns its job and ends with the
// process. A closing window must not wait on a read from a stalled source: a thread still running
// after endBound is left to the end of the process when it is, or once it is, in a stallable
// section; everything it uses there it owns or shares. Any other step (placing a file, switching
// the library) is waited for to its end.
#pragma once

#include "ops/page_changes.h"
#include "ops/reserved_name.h"
#include "ops/work.h"
#include "platform/stop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// A fresh id from the system's cryptographic random source.
std::string newJobID();

// What a poll does with a record it answers finished.
enum class onDone { keep, forget };

// Records by id. A record has a mutex mu guarding its done flag and what status() reads; status()
// is called with mu held. Lock order: a record's lock may be held while taking the table's,
// never the reverse.
template <typename Record> class jobTable {
public:
    void add(const std::string &id, std::shared_ptr<Record> record) {
        const std::lock_guard lock(mu_);
        records_[id] = std::move(record);
    }

    // Files record under a fresh id, which it answers.
    std::string file(std::shared_ptr<Record> record) {
        std::string id = newJobID();
        add(id, std::move(record));
        return id;
    }

    std::shared_ptr<Record> find(const std::string &id) {
        const std::lock_guard lock(mu_);
        const auto it = records_.find(id);
        return it == records_.end() ? nullptr : it->second;
    }

    // Whether a record in the table is not done yet.
    bool anyRunning() {
        std::vector<std::shared_ptr<Record>> all;
        {
            const std::lock_guard lock(mu_);
            for (const auto &[id, record] : records_) {
                all.push_back(record);
            }
        }
        return std::ranges::any_of(all, [](const std::shared_ptr<Record> &record) {
            const std::lock_guard lock(record->mu);
            return !record->done;
        });
    }

    // The record's status, nothing for an id not in the table; rule says whether a finished
    // record is dropped once this answer is taken.
    std::optional<nlohmann::json> poll(const std::string &id, onDone rule) {
        const std::shared_ptr<Record> record = find(id);
        if (!record) {
            return std::nullopt;
        }
        const std::lock_guard lock(record->mu);
        nlohmann::json status = record->status();
        if (record->done && rule == onDone::forget) {
            const std::lock_guard tableLock(mu_);
            records_.erase(id);
        }
        return status;
    }

private:
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<Record>> records_;
};

struct copyJob;
struct toolJob;

// Marks, for as long as it lives, a stretch of an owner's thread that may wait on something no
// stop reaches, such as the reads of a copy; on any other thread it does nothing. Whatever the
// thread does after such a stretch, it must check its stop first.
class stallable {
public:
    stallable();
    stallable(const stallable &) = delete;
    stallable &operator=(const stallable &) = delete;
    ~stallable();
};

class background {
public:
    using work = std::move_only_function<void(stopToken)>;

    // How long the owner's end waits for all of its threads together.
    static constexpr std::chrono::milliseconds endBound{500};

    background() = default;
    background(const background &) = delete;
    background &operator=(const background &) = delete;
    // Ends every job in the order the unit's comment gives.
    ~background();

    // Runs a copy on a thread of its own; it stops at its next safe point once the token asks.
    void startCopy(work copy);
    // Waits for a started tool on a thread of its own, which the owner's end leaves running.
    void startTool(std::move_only_function<void()> wait);

    jobTable<copyJob> &copies() { return copies_; }
    jobTable<toolJob> &tools() { return tools_; }
    // The claims on the library that moves and adds hold, the names adds hold, and where page
    // calls report their changes to a move.
    libraryClaims &claims() { return claims_; }
    const heldNames &names() const { return names_; }
    const pageChangeFeed &changes() const { return changes_; }

    // What a thread of the owner's tells its end: ended once its work has returned, so that
    // starting new work can join the threads already done instead of keeping them until the
    // owner goes, and the owner's end can wait for it with a bound; stalling while it is in a
    // stallable stretch. The thread shares it, as it may outlive the owner.
    struct endMark {
        std::mutex mu;
        std::condition_variable changed;
        bool ended = false;
        bool stalling = false;
    };

private:
    struct runner {
        std::shared_ptr<endMark> end = std::make_shared<endMark>();
        stopSource stop;
        std::thread thread;

        // Joins a thread that neither joinBy joined nor left.
        ~runner();
        bool ended();
        // Joins the thread when it ends by deadline; past it, leaves the thread running on its
        // own as soon as it is in a stallable stretch, or joins it when it ends first.
        void joinBy(std::chrono::steady_clock::time_point deadline);
    };

    void start(std::list<runner> &runners, work job);

    // Declared before the threads, so that they are destroyed after every thread has ended.
    jobTable<copyJob> copies_;
    jobTable<toolJob> tools_;
    libraryClaims claims_;
    heldNames names_;
    pageChangeFeed changes_;

    std::mutex mu_;
    bool closing_ = false;
    std::list<runner> copyThreads_;
};
