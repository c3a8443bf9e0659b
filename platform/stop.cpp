/*
 * Lets one thread ask others to stop and runs the actions registered for that moment. Source,
 * tokens and callbacks share one stopState, whose mutex guards the list of waiting actions. The
 * first request runs them in order of registration, on the requesting thread.
 */
#include "platform/stop.h"

#include <algorithm>

stopSource::stopSource() : state_(std::make_shared<stopState>()) {}

bool stopSource::requestStop() {
    stopState &state = *state_;
    std::unique_lock lock(state.mu);
    if (state.stopped) {
        return false;
    }
    state.stopped = true;
    state.requester = std::this_thread::get_id();
    while (!state.waiting.empty()) {
        const std::function<void()> *action = state.waiting.front();
        state.waiting.erase(state.waiting.begin());
        state.running = action;
        // Released during the call, so that the action may itself create or destroy callbacks on
        // this state without deadlock.
        lock.unlock();
        (*action)();
        lock.lock();
        state.running = nullptr;
        state.ran.notify_all();
    }
    return true;
}

bool stopSource::stopRequested() const {
    return state_->stopped;
}

stopToken stopSource::token() const {
    return stopToken(state_);
}

bool stopToken::stopRequested() const {
    return state_ && state_->stopped;
}

stopCallback::stopCallback(const stopToken &token, std::function<void()> action)
    : action_(std::move(action)) {
    if (!token.state_) {
        return;
    }
    {
        const std::lock_guard lock(token.state_->mu);
        if (!token.state_->stopped) {
            token.state_->waiting.push_back(&action_);
            state_ = token.state_;
            return;
        }
    }
    // Already stopped: the action runs here, on the constructing thread and outside the lock.
    // state_ stays empty, so the destructor has nothing to withdraw.
    action_();
}

stopCallback::~stopCallback() {
    if (!state_) {
        return;
    }
    stopState &state = *state_;
    std::unique_lock lock(state.mu);
    if (std::erase(state.waiting, &action_) > 0) {
        return;
    }
    // Taken by the asking thread: wait for the action, unless this is that thread, within it.
    if (state.requester != std::this_thread::get_id()) {
        state.ran.wait(lock, [&] { return state.running != &action_; });
    }
}
