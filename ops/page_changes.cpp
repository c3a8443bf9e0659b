#include "ops/page_changes.h"

#include <utility>

namespace {

struct listener {
    std::mutex mu;
    pageChanges *log = nullptr;
};

listener &current() {
    static listener one;
    return one;
}

} // namespace

pageChanges::pageChanges() {
    listener &l = current();
    const std::lock_guard lock(l.mu);
    l.log = this;
}

pageChanges::~pageChanges() {
    listener &l = current();
    const std::lock_guard lock(l.mu);
    if (l.log == this) {
        l.log = nullptr;
    }
}

void pageChanges::note(std::string_view path) {
    listener &l = current();
    const std::lock_guard lock(l.mu);
    if (l.log != nullptr) {
        const std::lock_guard logLock(l.log->mu_);
        l.log->noted_.emplace(path);
    }
}

std::set<std::string> pageChanges::take() {
    const std::lock_guard lock(mu_);
    return std::exchange(noted_, {});
}
