#include "platform/dialogs.h"
#include "platform/text.h"

#include "support/offscreen_desktop.h"
#include "support/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <shlobj.h>
#include <shobjidl.h>

using namespace std::literals;

namespace {

// The chooser's answer for these items, as Windows makes it; released when dropped.
class ChosenItems {
public:
    explicit ChosenItems(const std::vector<PIDLIST_ABSOLUTE> &items) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::vector<PCIDLIST_ABSOLUTE> list(items.begin(), items.end());
        EXPECT_EQ(
            SHCreateShellItemArrayFromIDLists(static_cast<UINT>(list.size()), list.data(), &array_),
            S_OK);
        for (PIDLIST_ABSOLUTE item : items) {
            ILFree(item);
        }
    }
    ~ChosenItems() {
        if (array_ != nullptr) {
            array_->Release();
        }
        CoUninitialize();
    }
    ChosenItems(const ChosenItems &) = delete;
    ChosenItems &operator=(const ChosenItems &) = delete;
    IShellItemArray *get() const { return array_; }

private:
    IShellItemArray *array_ = nullptr;
};

PIDLIST_ABSOLUTE itemOf(const std::string &path) {
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(text::widen(path).c_str());
    EXPECT_NE(item, nullptr) << path;
    return item;
}

// Far more than the 65536 characters a fixed chooser buffer took: every chosen file arrives,
// in the order chosen.
TEST(PickedPaths, TakesASelectionOfAnySize) {
    scratch::Dir dir;
    std::vector<std::string> chosen;
    std::size_t characters = 0;
    for (int i = 0; characters <= 0x10000; ++i) {
        chosen.push_back(dir / ("Spieltag " + std::to_string(1000 - i) +
                                " \xC3\x9C Heim gegen Gast, das ganze Spiel in voller L\xC3\xA4nge "
                                "mit Nachspielzeit und Interviews.mp4"));
        characters += chosen.back().size();
    }
    std::vector<PIDLIST_ABSOLUTE> items;
    for (const std::string &path : chosen) {
        scratch::put(path, "match");
        items.push_back(itemOf(path));
    }
    const ChosenItems answer(items);
    ASSERT_NE(answer.get(), nullptr);
    EXPECT_EQ(pickedPaths(answer.get()), chosen);
}

TEST(PickedPaths, AnItemOutsideTheFileSystemSpoilsTheChoice) {
    scratch::Dir dir;
    scratch::put(dir / "a.mp4", "match");
    PIDLIST_ABSOLUTE computer = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
    const ChosenItems answer({itemOf(dir / "a.mp4"), computer});
    ASSERT_NE(answer.get(), nullptr);
    EXPECT_EQ(pickedPaths(answer.get()), std::nullopt);
}

// Without a display (as the tests run under Wine) every dialog fails at once, which is what a
// cancelled dialog answers too.
TEST(Dialogs, FailedDialogsAnswerLikeCancel) {
    EXPECT_THAT(pickFiles(nullptr, "Add match files"), testing::IsEmpty());
    EXPECT_EQ(pickFolder(nullptr, "Choose the library folder"), "");
    EXPECT_EQ(askMissingLibrary("D:\\Reelkeep"), "quit");
    EXPECT_EQ(askMissingLibrary("D:\\with\0nul"s), "quit");
    messageBox("Reelkeep could not start.");
    messageBox("with\0nul"s);
}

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

// The box a thread of this process shows on desktop, if it is there yet.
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
                !IsWindowVisible(hwnd)) {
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
            } else if (_wcsicmp(kind, L"Button") == 0 && IsWindowVisible(child)) {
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

    // Runs show on a thread of the off-screen desktop, presses button on the box it shows,
    // and answers what the box showed once show has returned.
    template <class Show> ShownBox pressOn(Show show, int button) {
        bool moved = false;
        std::thread user([&] {
            moved = SetThreadDesktop(desktop);
            if (moved) {
                show();
            }
        });
        ShownBox box;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!box.hwnd && std::chrono::steady_clock::now() < deadline) {
            box = findBox(desktop);
            if (!box.hwnd) {
                std::this_thread::sleep_for(10ms);
            }
        }
        if (box.hwnd) {
            PostMessageW(box.hwnd, WM_COMMAND, button, 0);
        }
        user.join();
        EXPECT_TRUE(moved) << "the thread cannot move to the off-screen desktop";
        EXPECT_TRUE(box.hwnd) << "no box within 30 s";
        return box;
    }

    static inline const std::wstring name =
        L"reelkeep-dialogs-" + std::to_wstring(GetCurrentProcessId());
    static inline HDESK desktop = nullptr;
    static inline HANDLE explorer = nullptr;
};

TEST_F(ShownBoxes, TheMissingLibraryBoxNamesThePlaceAndAnswersEachButton) {
    constexpr std::string_view message =
        "Can't find your Reelkeep library. It was at:\nD:\\Spiele\\Reelkeep\n\n"
        "If it's on a drive, plug the drive in and choose Try Again.\n"
        "If you've moved the folder, choose Continue to show where it is now.\n"
        "Cancel quits.";
    const struct {
        int button;
        std::string_view answer;
    } cases[] = {{IDTRYAGAIN, "retry"}, {IDCONTINUE, "choose"}, {IDCANCEL, "quit"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        std::string answer;
        const ShownBox box =
            pressOn([&] { answer = askMissingLibrary("D:\\Spiele\\Reelkeep"); }, c.button);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(box.caption, "Reelkeep Desktop");
        EXPECT_EQ(box.text, message);
        EXPECT_THAT(box.buttons, testing::ElementsAre(IDCANCEL, IDTRYAGAIN, IDCONTINUE));
    }
}

// A message holding a NUL cannot be shown whole; the box then shows none rather than a part.
TEST_F(ShownBoxes, AMessageBoxShowsItsTextAndReturnsWhenDismissed) {
    const struct {
        std::string message;
        std::string shown;
    } cases[] = {{"Reelkeep could not start.", "Reelkeep could not start."}, {"with\0nul"s, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        const ShownBox box = pressOn([&] { messageBox(c.message); }, IDOK);
        EXPECT_EQ(box.caption, "Reelkeep");
        EXPECT_EQ(box.text, c.shown);
        EXPECT_THAT(box.buttons, testing::ElementsAre(IDOK));
    }
}

} // namespace
