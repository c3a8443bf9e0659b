#include "entry/crash_points.h"

#include "platform/environment.h"
#include "platform/fs.h"

#include <atomic>
#include <charconv>
#include <string>

#include <windows.h>

namespace {

// The exit code of a process ended at its crash point.
constexpr UINT crashed = 99;

std::atomic<long> changes{0};

} // namespace

void watchCrashPoints() {
    const std::string at = environment("REELKEEP_TEST_CRASH_AT");
    long crashAt = 0;
    (void)std::from_chars(at.data(), at.data() + at.size(), crashAt);
    if (crashAt <= 0 && environment("REELKEEP_TEST_CHANGES").empty()) {
        return;
    }
    fs::watchChanges([crashAt] {
        if (++changes == crashAt) {
            TerminateProcess(GetCurrentProcess(), crashed);
        }
    });
}

void reportChanges() {
    const std::string file = environment("REELKEEP_TEST_CHANGES");
    if (file.empty()) {
        return;
    }
    const long counted = changes.load();
    fs::watchChanges({});
    (void)fs::writeFile(file, std::to_string(counted));
}
