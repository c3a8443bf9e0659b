/*
 * Picks numbered file names and keeps them in a list shared under one mutex. Construction reserves
 * from number 1, placing or skipping moves on to higher numbers, and destruction gives the name
 * back. The rename itself runs outside the mutex.
 */
#include "ops/reserved_name.h"

#include "platform/paths.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

struct heldNames::table {
    std::mutex mu;
    std::vector<std::string> held;
};

namespace {

bool isHeld(const std::vector<std::string> &held, const std::string &path) {
    return std::ranges::any_of(held,
                               [&path](const std::string &h) { return paths::equalFold(h, path); });
}

} // namespace

bool nameTaken(DWORD code) {
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

heldNames::heldNames() : table_(std::make_shared<table>()) {}

reservedName::reservedName(const heldNames &names, std::string folder, std::string stem,
                           std::string ext)
    : names_(names.table_), folder_(std::move(folder)), stem_(std::move(stem)),
      ext_(std::move(ext)) {
    reserveFrom(1);
}

reservedName::~reservedName() {
    release();
}

void reservedName::reserveFrom(int first) {
    heldNames::table &table = *names_;
    const std::lock_guard lock(table.mu);
    for (number_ = first;; ++number_) {
        path_ = candidate(number_);
        // The check and the insertion share one hold of the mutex, so two adds cannot both find
        // the name free.
        if (!isHeld(table.held, path_) && !fs::exists(path_)) {
            table.held.push_back(path_);
            return;
        }
    }
}

void reservedName::release() {
    heldNames::table &table = *names_;
    const std::lock_guard lock(table.mu);
    // After a successful placing, the file on disk keeps the name taken once the entry is gone.
    if (const auto it = std::ranges::find(table.held, path_); it != table.held.end()) {
        table.held.erase(it);
    }
}

std::string reservedName::candidate(int n) const {
    if (n == 1) {
        return paths::join({folder_, stem_ + ext_});
    }
    return paths::join({folder_, stem_ + " " + std::to_string(n) + ext_});
}

sysResult<> reservedName::placeFrom(const std::string &temporary) {
    for (;;) {
        auto placed = fs::renameNoReplaceRetrying(temporary, path_);
        // Any failure other than a taken name is returned at once, with the name still reserved.
        if (placed || !nameTaken(placed.error().code)) {
            return placed;
        }
        // Searching on from the next number, not from the start, ends the search even when a
        // name whose status cannot be read (a dangling link) still refuses the rename.
        skip();
    }
}

void reservedName::skip() {
    // Must come first: reserveFrom overwrites path_, and the old name would then stay held. After
    // number 2 the search resumes at 3.
    release();
    reserveFrom(number_ + 1);
}
