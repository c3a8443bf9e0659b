#include "platform/explorer.h"
#include "platform/hide_window.h"
#include "platform/paths.h"
#include "platform/text.h"

#include "support/scoped_variable.h"
#include "support/scratch.h"
#include "support/tool_stubs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <tlhelp32.h>

namespace {

namespace stdfs = std::filesystem;

TEST(HideWindow, AddsItsSettingsToTheOnesAlreadyThere) {
    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_SHOWNORMAL;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    hideWindow(startup, flags);
    EXPECT_EQ(startup.dwFlags, DWORD{STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW});
    EXPECT_EQ(startup.wShowWindow, SW_HIDE);
    EXPECT_EQ(flags, DWORD{CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW});
}

// Sets the current folder for one test and puts it back after.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string &folder) : old_(stdfs::current_path()) {
        stdfs::current_path(scratch::native(folder));
    }
    ~CurrentFolder() { stdfs::current_path(old_); }

private:
    stdfs::path old_;
};

// The record a stub explorer.exe in folder leaves: its command line, then its arguments.
std::string record(const std::string &folder) {
    return paths::join({folder, "explorer-args.txt"});
}

std::string ownFolder() {
    return paths::dir(stubPath("explorer"));
}

std::optional<std::vector<std::string>> waitForRecord(const std::string &folder) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(30);
    while (!scratch::exists(record(folder))) {
        if (steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::vector<std::string> lines;
    // The view must not outlive the text it looks at.
    const std::string content = scratch::get(record(folder));
    std::string_view rest = content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return lines;
}

// Waits for every process running the program at exe to end. A process a call started exists
// once the call has returned, so afterwards none of them is still on its way to its record.
void waitForEveryRunOf(const std::string &exe) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                           entry.th32ProcessID);
        if (!process) {
            continue;
        }
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process, 0, image.data(), &size) &&
            paths::samePath(text::narrow(image.substr(0, size)), exe)) {
            EXPECT_EQ(WaitForSingleObject(process, 30'000), DWORD{WAIT_OBJECT_0}) << exe;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

// Explorer's stand-in is in the current folder (the library, which the page can write to),
// in the program's own folder, and in a folder named on PATH.
class Reveal : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch::exists(paths::join({ownFolder(), "explorer.exe"})))
            << "the stand-in explorer.exe is built beside the tests";
        DeleteFileW(text::widen(record(ownFolder())).c_str());
        scratch::folder(dir_ / "empty");
        ASSERT_TRUE(installStub("explorer", dir_ / "library\\explorer.exe"));
        ASSERT_TRUE(installStub("explorer", dir_ / "system dir\\explorer.exe"));
    }

    scratch::Dir dir_;
};

// PATH names the current folder only relatively: only the absolute folder's copy may run.
TEST_F(Reveal, StartsExplorerFromPathWithTheItemSelected) {
    CurrentFolder current(dir_ / "library");
    std::string list = ".;library;";
    list += dir_ / "empty";
    list += ";\"" + (dir_ / "system dir") + "\"";
    scopedVariable path(L"PATH", list);
    const std::string item = "C:\\Reel keep\\video\\match \"final\".mp4";
    revealInFileManager(item);

    const auto lines = waitForRecord(dir_ / "system dir");
    ASSERT_TRUE(lines) << "the explorer.exe on PATH did not run";
    ASSERT_EQ(lines->size(), 3u);
    std::string line = "\"";
    line += dir_ / "system dir\\explorer.exe";
    line += R"(" /select, "C:\Reel keep\video\match \"final\".mp4")";
    EXPECT_EQ((*lines)[0], line);
    EXPECT_EQ((*lines)[1], "/select,");
    EXPECT_EQ((*lines)[2], item);
    EXPECT_FALSE(scratch::exists(record(dir_ / "library")));
    EXPECT_FALSE(scratch::exists(record(ownFolder())));
}

// Explorer would take a comma or an equals sign outside quotation marks as the path's end.
TEST_F(Reveal, PathIsQuotedWhateverItHolds) {
    scopedVariable path(L"PATH", dir_ / "system dir");
    revealInFileManager("D:\\Reelkeep\\video\\U12,final=1.mp4");
    const auto lines = waitForRecord(dir_ / "system dir");
    ASSERT_TRUE(lines);
    ASSERT_FALSE(lines->empty());
    EXPECT_TRUE((*lines)[0].ends_with(R"(" /select, "D:\Reelkeep\video\U12,final=1.mp4")"))
        << (*lines)[0];
}

// With no explorer.exe in PATH's absolute folders nothing starts, not even the one in the
// current folder or the program's own; a later reveal shows that the first one had its chance.
TEST_F(Reveal, FallsBackToNoFolderOutsidePath) {
    CurrentFolder current(dir_ / "library");
    {
        scopedVariable path(L"PATH", ".;" + (dir_ / "empty"));
        revealInFileManager("D:\\Reelkeep\\a.mp4");
    }
    {
        scopedVariable path(L"PATH", dir_ / "system dir");
        revealInFileManager("D:\\Reelkeep\\b.mp4");
    }
    ASSERT_TRUE(waitForRecord(dir_ / "system dir"));
    waitForEveryRunOf(dir_ / "library\\explorer.exe");
    waitForEveryRunOf(paths::join({ownFolder(), "explorer.exe"}));
    EXPECT_FALSE(scratch::exists(record(dir_ / "library")));
    EXPECT_FALSE(scratch::exists(record(ownFolder())));
}

} // namespace
