// Asking work on another thread to stop, as std::stop_source, std::stop_token and
// std::stop_callback do, which this program cannot use: in MinGW's libstdc++ a stop_callback
// whose action ran on the asking thread waits for that action on an atomic semaphore whose
// wake-up can be lost where the system has no futex, and its thread then waits for good (a
// closing window that never ends). Here every wait is on a mutex and a condition variable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class stopToken;
class stopCallback;

// What a source and its tokens share.
class stopState {
    friend class stopSource;
    friend class stopToken;
    friend class stopCallback;

    std::atomic<bool> stopped{false};
    std::mutex mu;
    std::condition_variable ran;
    std::vector<const std::function<void()> *> waiting; // registered, not yet run
    const std::function<void()> *running = nullptr;
    std::thread::id requester;
};

// Asks once; whoever asks runs every action registered by then, before the ask returns.
class stopSource {
public:
    stopSource();

    // False when a stop was asked for before.
    bool requestStop();
    bool stopRequested() const;
    stopToken token() const;

private:
    std::shared_ptr<stopState> state_;
};

// Whether a stop was asked for; a default token is never asked.
class stopToken {
public:
    stopToken() = default;

    bool stopRequested() const;

private:
    friend class stopSource;
    friend class stopCallback;
    explicit stopToken(std::shared_ptr<stopState> state) : state_(std::move(state)) {}

    std::shared_ptr<stopState> state_;
};

// Runs action on the asking thread when a stop is asked for while it lives, or at once when it
// was asked for already. Its end waits until an action running on another thread has returned.
class stopCallback {
public:
    stopCallback(const stopToken &token, std::function<void()> action);
    stopCallback(const stopCallback &) = delete;
    stopCallback &operator=(const stopCallback &) = delete;
    ~stopCallback();

private:
    std::shared_ptr<stopState> state_;
    const std::function<void()> action_;
};
