#include "ops/work.h"

#include <mutex>
#include <utility>

namespace {

struct workTable {
    std::mutex mu;
    bool moving = false;
    int adding = 0;
};

workTable &work() {
    static workTable table;
    return table;
}

} // namespace

std::optional<libraryWork> libraryWork::move() {
    workTable &table = work();
    const std::lock_guard lock(table.mu);
    if (table.moving || table.adding > 0) {
        return std::nullopt;
    }
    table.moving = true;
    return libraryWork(kind::move);
}

std::optional<libraryWork> libraryWork::add() {
    workTable &table = work();
    const std::lock_guard lock(table.mu);
    if (table.moving) {
        return std::nullopt;
    }
    ++table.adding;
    return libraryWork(kind::add);
}

bool libraryWork::moving() {
    workTable &table = work();
    const std::lock_guard lock(table.mu);
    return table.moving;
}

libraryWork::libraryWork(libraryWork &&other) noexcept
    : held_(std::exchange(other.held_, kind::none)) {}

libraryWork::~libraryWork() {
    if (held_ == kind::none) {
        return;
    }
    workTable &table = work();
    const std::lock_guard lock(table.mu);
    if (held_ == kind::move) {
        table.moving = false;
    } else {
        --table.adding;
    }
}
