// The boxes shown for real, on an off-screen desktop where this test reads them and presses
// their buttons as the user would. A program of its own: once one dialog of a process has failed
// for want of a display, Wine shows none of its later ones anywhere.
#include "platform/dialogs.h"
#include "platform/text.h"

#include "support/offscreen_desktop.h"
#include "support/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::literals;

namespace {

std::string windowText(HWND hwnd) {
    std::wstring buffer(GetWindowTextLengthW(hwnd) + 1, L'\0');
    buffer.resize(GetWindowTextW(hwnd, buffer.data(), static_cast<int>(buffer.size())));
    return text::narrow(buffer);
}

// What a box showed: its caption, the text of its static controls, and its buttons' IDs.
struct ShownBox {
    HWND hwnd = nullptr;
    std::string caption;
    std::string text;
    std::vector<int> buttons;
};

// The box this process shows on desktop, once it is shown: made visible, with its text and
// buttons set up. On a desktop nobody draws, Wine counts no window as visible, so only the
// box's own style tells.
ShownBox findBox(HDESK desktop) {
    ShownBox box;
    EnumDesktopWindows(
        desktop,
        [](HWND hwnd, LPARAM param) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t kind[16] = {};
            GetClassNameW(hwnd, kind, 16);
            if (owner != GetCurrentProcessId() || std::wstring_view(kind) != L"#32770" ||
                !(GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE)) {
                return TRUE;
            }
            reinterpret_cast<ShownBox *>(param)->hwnd = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (box.hwnd == nullptr) {
        return box;
    }
    box.caption = windowText(box.hwnd);
    EnumChildWindows(
        box.hwnd,
        [](HWND child, LPARAM param) -> BOOL {
            auto &shown = *reinterpret_cast<ShownBox *>(param);
            wchar_t kind[16] = {};
            GetClassNameW(child, kind, 16);
            if (_wcsicmp(kind, L"Static") == 0) {
                shown.text += windowText(child);
            } else if (_wcsicmp(kind, L"Button") == 0 &&
                       (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) {
                shown.buttons.push_back(GetDlgCtrlID(child));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    std::ranges::sort(box.buttons);
    return box;
}

// Boxes shown for real on an off-screen desktop, where this test reads them and presses a
// button as the user would.
class ShownBoxes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (scratch::underWine()) {
            desktop = offscreen::openDesktop(name, L"reelkeep-dialogs-desktop.log", &explorer);
        }
    }
    static void TearDownTestSuite() {
        if (explorer) {
            TerminateProcess(explorer, 0);
            CloseHandle(explorer);
            explorer = nullptr;
        }
    }
    void SetUp() override {
        if (!scratch::underWine()) {
            GTEST_SKIP() << "shows boxes on Wine's off-screen desktop";
        }
        ASSERT_TRUE(desktop) << "no off-screen desktop";
    }

    // Calls show(0), show(1)... on one thread of the off-screen desktop, pressing buttons[i] on the
    // box show(i) shows; what each box showed.
    template <class Show>
    std::vector<ShownBox> pressEach(Show show, const std::vector<int> &buttons) {
        std::atomic<bool> moved = false;
        std::thread user([&] {
            moved = SetThreadDesktop(desktop);
            for (std::size_t i = 0; moved && i < buttons.size(); ++i) {
                show(i);
            }
        });
        std::vector<ShownBox> boxes;
        for (const int button : buttons) {
            ShownBox box;
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < deadline) {
                box = findBox(desktop);
                // The box pressed before may not be gone yet.
                if (box.hwnd && (boxes.empty() || box.hwnd != boxes.back().hwnd)) {
                    break;
                }
                box = {};
                std::this_thread::sleep_for(10ms);
            }
            if (!box.hwnd) {
                break;
            }
            PostMessageW(box.hwnd, WM_COMMAND, button, 0);
            boxes.push_back(box);
        }
        user.join();
        EXPECT_TRUE(moved) << "the thread cannot move to the off-screen desktop";
        EXPECT_EQ(boxes.size(), buttons.size()) << "a box did not show within 30 s";
        return boxes;
    }

    static inline const std::wstring name =
        L"reelkeep-dialogs-" + std::to_wstring(GetCurrentProcessId());
    static inline HDESK desktop = nullptr;
    static inline HANDLE explorer = nullptr;
};

// One test: Wine moves only the first thread of a process that asks to the off-screen desktop.
// The missing-library box names the place and answers each of its buttons; a message box shows
// its text, and a message holding a NUL, which cannot be shown whole, shows none rather than a
// part.
TEST_F(ShownBoxes, EachBoxShowsItsTextAndAnswersItsButtons) {
    const std::string question =
        "Can't find your Reelkeep library. It was at:\nD:\\Spiele\\Reelkeep\n\n"
        "If it's on a drive, plug the drive in and choose Try Again.\n"
        "If you've moved the folder, choose Continue to show where it is now.\n"
        "Cancel quits.";
    const std::vector<std::string> messages = {"Reelkeep could not start.", "with\0nul"s};
    std::vector<missingAnswer> answers;
    const std::vector<ShownBox> boxes = pressEach(
        [&](std::size_t i) {
            if (i < 3) {
                answers.push_back(askMissingLibrary("D:\\Spiele\\Reelkeep"));
            } else {
                messageBox(messages[i - 3]);
            }
        },
        {IDTRYAGAIN, IDCONTINUE, IDCANCEL, IDOK, IDOK});
    EXPECT_THAT(answers, testing::ElementsAre(missingAnswer::retry, missingAnswer::choose,
                                              missingAnswer::quit));
    ASSERT_EQ(boxes.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes[i].caption, "Reelkeep Desktop");
        EXPECT_EQ(boxes[i].text, question);
        EXPECT_THAT(boxes[i].buttons, testing::ElementsAre(IDCANCEL, IDTRYAGAIN, IDCONTINUE));
    }
    EXPECT_EQ(boxes[3].text, "Reelkeep could not start.");
    EXPECT_EQ(boxes[4].text, "");
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(boxes[i].caption, "Reelkeep");
        EXPECT_THAT(boxes[i].buttons, testing::ElementsAre(IDOK));
    }
}

} // namespace
