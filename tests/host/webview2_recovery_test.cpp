/*
 * Feeds timed sequences of process failures to a failureRecovery and checks the remedy it returns
 * for each one. Every table row becomes one test, which replays its reports in order against a
 * fresh object, so earlier reports in a row shape the later answers. Times are offsets added to a
 * single clock reading, so no test has to sleep.
 */
#include "host/webview2_recovery.h"

#include <gtest/gtest.h>

namespace webview2 {
namespace {

using namespace std::chrono_literals;

struct Report {
    ProcessFailedKind kind;
    // Measured from the start of the case, not from the previous report.
    std::chrono::seconds at;
    remedy expected;
};

struct RecoveryCase {
    const char *name;
    std::vector<Report> reports;
};

class Recover : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recover, ActsOnEachFailureAsItComes) {
    failureRecovery recovery;
    const auto start = failureRecovery::steadyClock::now();
    int n = 0;
    for (const Report &report : GetParam().reports) {
        EXPECT_EQ(recovery.onFailure(report.kind, start + report.at), report.expected)
            << "report " << ++n;
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RecoveryCase; without it, failures would print the parameter as raw bytes.
void PrintTo(const RecoveryCase &c, std::ostream *os) {
    *os << c.name;
}

constexpr auto browser = BrowserProcessExited;
constexpr auto render = RenderProcessExited;
constexpr auto hangs = RenderProcessUnresponsive;
constexpr auto gpu = static_cast<ProcessFailedKind>(6);

// Crashes count within a sliding minute: at 61s the crash at 0s has dropped out, leaving two,
// while at 110s those at 61s and 102s still count, making three. A hang is timed from its first
// report: 30s still gives none and 35s reloads. The 50s gap from 10s to 60s starts a new hang, so
// the reload comes at 95s, while the 15s gap from 70s to 85s does not. Row names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, Recover,
    ::testing::Values(RecoveryCase{"ABrowserCrashRestarts", {{browser, 0s, remedy::restart}}},
                      RecoveryCase{"TheThirdCrashWithinAMinuteGivesUp",
                                   {{browser, 0s, remedy::restart},
                                    {browser, 20s, remedy::restart},
                                    {browser, 50s, remedy::giveUp}}},
                      RecoveryCase{"CrashesFurtherApartKeepRestarting",
                                   {{browser, 0s, remedy::restart},
                                    {browser, 40s, remedy::restart},
                                    {browser, 61s, remedy::restart},
                                    {browser, 102s, remedy::restart},
                                    {browser, 110s, remedy::giveUp}}},
                      RecoveryCase{"AGonePageReloads",
                                   {{render, 0s, remedy::reload}, {render, 1s, remedy::reload}}},
                      RecoveryCase{"AHangReloadsAfterThirtySeconds",
                                   {{hangs, 0s, remedy::none},
                                    {hangs, 5s, remedy::none},
                                    {hangs, 10s, remedy::none},
                                    {hangs, 15s, remedy::none},
                                    {hangs, 20s, remedy::none},
                                    {hangs, 25s, remedy::none},
                                    {hangs, 30s, remedy::none},
                                    {hangs, 35s, remedy::reload},
                                    // A new hang after the reload waits its own thirty seconds.
                                    {hangs, 40s, remedy::none}}},
                      RecoveryCase{"HangsWithAGapBetweenThemAreSeparate",
                                   {{hangs, 0s, remedy::none},
                                    {hangs, 10s, remedy::none},
                                    {hangs, 60s, remedy::none},
                                    {hangs, 70s, remedy::none},
                                    {hangs, 85s, remedy::none},
                                    {hangs, 95s, remedy::reload}}},
                      RecoveryCase{"OtherProcessesRecoverByThemselves", {{gpu, 0s, remedy::none}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace webview2
