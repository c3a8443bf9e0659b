#include "ops/background.h"

#include <utility>

background::~background() {
    std::list<std::jthread> threads;
    {
        const std::lock_guard lock(mu_);
        threads = std::exchange(threads_, {});
    }
    // Every thread is asked first, so that none waits for the one before it to end.
    for (std::jthread &thread : threads) {
        thread.request_stop();
    }
    threads.clear();
}

void background::start(std::move_only_function<void(std::stop_token)> work) {
    const std::lock_guard lock(mu_);
    threads_.emplace_back(std::move(work));
}
