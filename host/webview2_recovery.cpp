#include "host/webview2_recovery.h"

namespace webview2 {
namespace {

using namespace std::chrono_literals;

// The browser failing this often within this long will not come back by restarting it.
constexpr std::size_t failuresToGiveUp = 3;
constexpr auto failureWindow = 1min;
// A hanging page is reported every few seconds; one that hangs this long is loaded again.
constexpr auto hangToReload = 30s;
// Reports further apart than this belong to separate hangs.
constexpr auto hangReportGap = 15s;

} // namespace

remedy failureRecovery::onFailure(ProcessFailedKind kind, steadyClock::time_point now) {
    switch (kind) {
    case BrowserProcessExited:
        return browserExited(now);
    case RenderProcessExited:
        hangingSince_.reset();
        return remedy::reload;
    case RenderProcessUnresponsive:
        return unresponsive(now);
    }
    // Frame, GPU, utility and other helper processes recover by themselves.
    return remedy::none;
}

remedy failureRecovery::browserExited(steadyClock::time_point now) {
    hangingSince_.reset();
    while (!browserFailures_.empty() && now - browserFailures_.front() >= failureWindow) {
        browserFailures_.pop_front();
    }
    browserFailures_.push_back(now);
    return browserFailures_.size() >= failuresToGiveUp ? remedy::giveUp : remedy::restart;
}

remedy failureRecovery::unresponsive(steadyClock::time_point now) {
    if (!hangingSince_ || now - lastHang_ > hangReportGap) {
        hangingSince_ = now;
    }
    lastHang_ = now;
    if (now - *hangingSince_ > hangToReload) {
        hangingSince_.reset();
        return remedy::reload;
    }
    return remedy::none;
}

} // namespace webview2
