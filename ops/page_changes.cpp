/*
 * Passes changed paths from a feed to the one log registered in a slot, which feed and log share
 * so that either may go first.
 */
#include "ops/page_changes.h"

#include <utility>

struct pageChangeFeed::listener {
    std::mutex mu;
    pageChanges *log = nullptr;
};

pageChangeFeed::pageChangeFeed() : listener_(std::make_shared<listener>()) {}

void pageChangeFeed::note(std::string_view path) const {
    const std::lock_guard lock(listener_->mu);
    if (pageChanges *log = listener_->log) {
        // Taken while the slot's mutex is still held, which keeps the log from being destroyed
        // during the write.
        const std::lock_guard logLock(log->mu_);
        log->noted_.emplace(path);
    }
}

pageChanges::pageChanges(const pageChangeFeed &feed) : listener_(feed.listener_) {
    const std::lock_guard lock(listener_->mu);
    listener_->log = this;
}

pageChanges::~pageChanges() {
    const std::lock_guard lock(listener_->mu);
    if (listener_->log == this) {
        listener_->log = nullptr;
    }
}

std::set<std::string> pageChanges::take() {
    const std::lock_guard lock(mu_);
    return std::exchange(noted_, {});
}
