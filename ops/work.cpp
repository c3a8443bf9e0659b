/*
 * Keeps moves and adds apart with a flag and a counter under one mutex. A claim is granted by
 * changing them and given back by the destructor of the libraryWork returned, which shares the
 * counts.
 */
#include "ops/work.h"

#include <mutex>
#include <utility>

struct libraryClaims::counts {
    std::mutex mu;
    bool moving = false;
    int adding = 0;
};

libraryClaims::libraryClaims() : counts_(std::make_shared<counts>()) {}

std::optional<libraryWork> libraryClaims::move() {
    const std::lock_guard lock(counts_->mu);
    if (counts_->moving || counts_->adding > 0) {
        return std::nullopt;
    }
    counts_->moving = true;
    return libraryWork(counts_, libraryWork::kind::move);
}

std::optional<libraryWork> libraryClaims::add() {
    const std::lock_guard lock(counts_->mu);
    if (counts_->moving) {
        return std::nullopt;
    }
    ++counts_->adding;
    return libraryWork(counts_, libraryWork::kind::add);
}

bool libraryClaims::moving() const {
    const std::lock_guard lock(counts_->mu);
    return counts_->moving;
}

libraryWork::~libraryWork() {
    // Moving a claim empties its pointer, so only the final holder releases it and adding drops
    // once per add.
    if (!claims_) {
        return;
    }
    const std::lock_guard lock(claims_->mu);
    if (held_ == kind::move) {
        claims_->moving = false;
    } else {
        --claims_->adding;
    }
}
