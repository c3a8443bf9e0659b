// Real windows for tests under Wine, which has no display here: the test thread moves to a
// desktop of its own drawn by Wine's null display driver, so windows can be created, sized and
// sent messages while message boxes elsewhere keep failing at once. On Windows the thread
// stays where it is.
#pragma once

#include "support/offscreen_desktop.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

namespace webview2::testing {

// One desktop per test process: each ends its own explorer, which must not pull the desktop
// away from a test running beside it.
inline const std::wstring desktopName = L"reelkeep-tests-" + std::to_wstring(GetCurrentProcessId());

// The explorer process this test program started for the desktop, if any.
inline HANDLE desktopProcess = nullptr;

// Opens the off-screen desktop, asking Wine's explorer to make it the first time.
inline HDESK openOffscreenDesktop() {
    return offscreen::openDesktop(desktopName, L"reelkeep-tests-desktop.log", &desktopProcess);
}

// Must run on the test thread before it makes any window.
class OffscreenDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        if (scratch::underWine()) {
            HDESK desktop = openOffscreenDesktop();
            ASSERT_TRUE(desktop) << "no off-screen desktop";
            ASSERT_TRUE(SetThreadDesktop(desktop)) << GetLastError();
        }
    }
    // Explorer would keep the desktop, and the test's output, open after the test has ended.
    void TearDown() override {
        if (desktopProcess) {
            TerminateProcess(desktopProcess, 0);
            CloseHandle(desktopProcess);
            desktopProcess = nullptr;
        }
    }
};

inline ::testing::Environment *const offscreenDesktop =
    ::testing::AddGlobalTestEnvironment(new OffscreenDesktop);

} // namespace webview2::testing
