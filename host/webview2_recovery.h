// What the host does when a process of the browser fails: the runtime reports it, and the page
// comes back only if the host acts.
#pragma once

#include "host/webview2_com.h"

#include <chrono>
#include <deque>
#include <optional>

namespace webview2 {

enum class remedy {
    none,    // wait: the process recovers by itself, or the page may still come back
    reload,  // the page's process is gone or hangs: load the page again
    restart, // the browser process is gone: a new environment and web view in the same window
    giveUp,  // the browser keeps failing: tell the user and close
};

class failureRecovery {
public:
    using steadyClock = std::chrono::steady_clock;

    // The remedy for a failure of this kind reported at now.
    remedy onFailure(ProcessFailedKind kind, steadyClock::time_point now);

private:
    remedy browserExited(steadyClock::time_point now);
    remedy unresponsive(steadyClock::time_point now);

    std::deque<steadyClock::time_point> browserFailures_; // within the last minute
    std::optional<steadyClock::time_point> hangingSince_;
    steadyClock::time_point lastHang_{};
};

} // namespace webview2
