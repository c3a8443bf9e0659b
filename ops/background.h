// The threads of background work (library moves, adds), owned so that none outlives what it
// uses: start-up holds the owner and ends it before destroying anything the work touches.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

class background {
public:
    background() = default;
    background(const background &) = delete;
    background &operator=(const background &) = delete;
    // Asks every thread to stop and waits for each to end.
    ~background();

    // Runs work on a thread of its own. Work stops at its next safe point once the token asks.
    void start(std::move_only_function<void(std::stop_token)> work);

private:
    std::mutex mu_;
    std::list<std::jthread> threads_;
};
