// What the host does when a process of the browser fails: the runtime reports it, and the page
// comes back only if the host acts.
#pragma once

#include "host/webview2_com.h"

#include <chrono>
#include <deque>
#include <optional>

namespace webview2 {

enum class Remedy {
    none,    // wait: the process recovers by itself, or the page may still come back
    reload,  // the page's process is gone or hangs: load the page again
    restart, // the browser process is gone: a new environment and web view in the same window
    giveUp,  // the browser keeps failing: tell the user and close
};

class Recovery {
public:
    using Clock = std::chrono::steady_clock;

    // The remedy for a failure of this kind reported at now.
    Remedy onFailure(ProcessFailedKind kind, Clock::time_point now);

private:
    Remedy browserExited(Clock::time_point now);
    Remedy unresponsive(Clock::time_point now);

    std::deque<Clock::time_point> browserFailures_; // within the last minute
    std::optional<Clock::time_point> hangingSince_;
    Clock::time_point lastHang_{};
};

} // namespace webview2
