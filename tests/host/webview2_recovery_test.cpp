#include "host/webview2_recovery.h"

#include <gtest/gtest.h>

namespace webview2 {
namespace {

using namespace std::chrono_literals;

struct Report {
    ProcessFailedKind kind;
    std::chrono::seconds at;
    Remedy expected;
};

struct RecoveryCase {
    const char *name;
    std::vector<Report> reports;
};

class Recover : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recover, ActsOnEachFailureAsItComes) {
    Recovery recovery;
    const auto start = Recovery::Clock::now();
    int n = 0;
    for (const Report &report : GetParam().reports) {
        EXPECT_EQ(recovery.onFailure(report.kind, start + report.at), report.expected)
            << "report " << ++n;
    }
}

void PrintTo(const RecoveryCase &c, std::ostream *os) {
    *os << c.name;
}

constexpr auto browser = BrowserProcessExited;
constexpr auto render = RenderProcessExited;
constexpr auto hangs = RenderProcessUnresponsive;
constexpr auto gpu = static_cast<ProcessFailedKind>(6);

INSTANTIATE_TEST_SUITE_P(
    Failures, Recover,
    ::testing::Values(RecoveryCase{"ABrowserCrashRestarts", {{browser, 0s, Remedy::restart}}},
                      RecoveryCase{"TheThirdCrashWithinAMinuteGivesUp",
                                   {{browser, 0s, Remedy::restart},
                                    {browser, 20s, Remedy::restart},
                                    {browser, 50s, Remedy::giveUp}}},
                      RecoveryCase{"CrashesFurtherApartKeepRestarting",
                                   {{browser, 0s, Remedy::restart},
                                    {browser, 40s, Remedy::restart},
                                    {browser, 61s, Remedy::restart},
                                    {browser, 102s, Remedy::restart},
                                    {browser, 110s, Remedy::giveUp}}},
                      RecoveryCase{"AGonePageReloads",
                                   {{render, 0s, Remedy::reload}, {render, 1s, Remedy::reload}}},
                      RecoveryCase{"AHangReloadsAfterThirtySeconds",
                                   {{hangs, 0s, Remedy::none},
                                    {hangs, 5s, Remedy::none},
                                    {hangs, 10s, Remedy::none},
                                    {hangs, 15s, Remedy::none},
                                    {hangs, 20s, Remedy::none},
                                    {hangs, 25s, Remedy::none},
                                    {hangs, 30s, Remedy::none},
                                    {hangs, 35s, Remedy::reload},
                                    // A new hang after the reload waits its own thirty seconds.
                                    {hangs, 40s, Remedy::none}}},
                      RecoveryCase{"HangsWithAGapBetweenThemAreSeparate",
                                   {{hangs, 0s, Remedy::none},
                                    {hangs, 10s, Remedy::none},
                                    {hangs, 60s, Remedy::none},
                                    {hangs, 70s, Remedy::none},
                                    {hangs, 85s, Remedy::none},
                                    {hangs, 95s, Remedy::reload}}},
                      RecoveryCase{"OtherProcessesRecoverByThemselves", {{gpu, 0s, Remedy::none}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace webview2
