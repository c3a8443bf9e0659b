// Waiting for a copy job's background task in tests.
#pragma once

#include "ops/copy_jobs.h"

#include <chrono>
#include <thread>

// The final snapshot of owner's job, polled without forgetting it; null if it never ends or
// vanishes.
inline json waitDone(background &owner, const std::string &id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const pageAnswer status = jobStatus(owner, id, false);
        if (!status) {
            return nullptr;
        }
        if (status->at("done").get<bool>()) {
            return *status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
}
