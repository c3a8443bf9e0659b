/*
 * Checks how a chooser's answer becomes a list of paths, and what the dialogs return when they
 * fail. The selections are built from real files through the shell, so pickedPaths is tested
 * without opening a dialog. Item lists pass from itemOf into ChosenItems, which frees them and
 * keeps the resulting array for the length of the test.
 */
#include "platform/dialogs.h"
#include "platform/text.h"

#include "platform/detail/dialogs.h"
#include "support/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <shlobj.h>
#include <shobjidl.h>

using namespace std::literals;

namespace {

// The chooser's answer for these items, as Windows makes it; released when dropped.
class ChosenItems {
public:
    // Takes ownership of the items and frees them once the array is made. If that fails, array_
    // stays null, which is why the tests assert get() before using it.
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
    // The array is released before CoUninitialize, since COM objects must not outlive the
    // apartment they were made in.
    ~ChosenItems() {
        if (array_ != nullptr) {
            array_->Release();
        }
        CoUninitialize();
    }
    ChosenItems(const ChosenItems &) = delete;
    ChosenItems &operator=(const ChosenItems &) = delete;
    // Lends the pointer without adding a reference, so it is valid only while this object lives.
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
        // The numbers fall from 1000, so the order chosen differs from the order by name, and a
        // sorted result would fail the comparison.
        chosen.push_back(dir / ("Spieltag " + std::to_string(1000 - i) +
                                " \xC3\x9C Heim gegen Gast, das ganze Spiel in voller L\xC3\xA4nge "
                                "mit Nachspielzeit und Interviews.mp4"));
        characters += chosen.back().size();
    }
    std::vector<PIDLIST_ABSOLUTE> items;
    for (const std::string &path : chosen) {
        // The file has to exist before itemOf runs, because the shell looks the path up to make
        // its item list.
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
    // The computer folder is virtual and has no path, so the whole answer is nullopt, even though
    // a.mp4 has one.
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
    EXPECT_EQ(askMissingLibrary("D:\\Reelkeep"), missingAnswer::quit);
    // The s suffix keeps the text after the embedded null, which a plain literal would lose on
    // conversion to a string.
    EXPECT_EQ(askMissingLibrary("D:\\with\0nul"s), missingAnswer::quit);
    messageBox("Reelkeep could not start.");
    messageBox("with\0nul"s);
}

} // namespace
