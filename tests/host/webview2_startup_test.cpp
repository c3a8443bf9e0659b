// Reelkeep.exe itself, started where no WebView2 runtime can run: it must say
// so in its message box and end normally. The program runs on the off-screen
// desktop, where its message box is a real window this test reads and
// dismisses.
#include "support/fake_webview2_runtime.h"
#include "support/registered_runtime.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"
#include "support/webview2_desktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace webview2 {
namespace {

constexpr char messageStart[] = "Reelkeep needs Microsoft Edge WebView2, which comes with Windows "
                                "10 and 11.\n\nIf it's missing, install the \"Evergreen\" "
                                "runtime from ";
constexpr char messageEnd[] = " and open Reelkeep again.";
constexpr char otherSettingsOpen[] =
    "Another Reelkeep window is open with different settings, and both can't use the browser at "
    "the same time. Close the other Reelkeep window and open Reelkeep again.";

std::string buildFolder() {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return paths::dir(paths::dir(text::narrow(std::wstring_view(exe, n))));
}

std::string windowText(HWND hwnd) {
    std::wstring buffer(GetWindowTextLengthW(hwnd) + 1, L'\0');
    buffer.resize(GetWindowTextW(hwnd, buffer.data(), static_cast<int>(buffer.size())));
    return text::narrow(buffer);
}

struct Dialog {
    HWND hwnd = nullptr;
    std::vector<std::string> texts; // of its static controls
};

// The message box the process shows on the off-screen desktop, once it is
// there.
Dialog findDialog(HDESK desktop, DWORD process) {
    struct Search {
        DWORD process;
        Dialog dialog;
    } search{process, {}};
    EnumDesktopWindows(
        desktop,
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto &s = *reinterpret_cast<Search *>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (owner != s.process || std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) {
                return TRUE;
            }
            s.dialog.hwnd = hwnd;
            EnumChildWindows(
                hwnd,
                [](HWND child, LPARAM p) -> BOOL {
                    wchar_t kind[16] = {};
                    GetClassNameW(child, kind, 16);
                    if (_wcsicmp(kind, L"Static") == 0) {
                        reinterpret_cast<Dialog *>(p)->texts.push_back(windowText(child));
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&s.dialog));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.dialog;
}

struct Outcome {
    std::vector<std::string> shown; // the static texts of every message box, in order
    DWORD exitCode = STILL_ACTIVE;
};

// Starts exe on the off-screen desktop, answers each dialog it shows with the
// next of buttons (OK once they are used up), and waits for it. Its standard
// handles are empty: a stand-in runtime playing the page there closes the
// window as soon as the page is open.
Outcome runOffscreen(const std::string &exe, const std::vector<int> &buttons = {}) {
    Outcome run;
    HDESK desktop = testing::openOffscreenDesktop();
    std::wstring command = L"\"" + text::widen(exe) + L"\"";
    std::wstring desktopName = testing::desktopName;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nothing =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktopName.data();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
    PROCESS_INFORMATION process{};
    const BOOL started = desktop && CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                                   0, nullptr, nullptr, &startup, &process);
    CloseHandle(nothing);
    if (!started) {
        ADD_FAILURE() << "cannot start " << exe;
        return run;
    }
    CloseHandle(process.hThread);
    HWND dismissed = nullptr;
    for (int i = 0; i < 3000; ++i) {
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
            break;
        }
        // A box still closing would be found and counted again.
        if (dismissed && IsWindow(dismissed)) {
            continue;
        }
        const Dialog dialog = findDialog(desktop, process.dwProcessId);
        if (dialog.hwnd) {
            std::string texts;
            for (const std::string &t : dialog.texts) {
                texts += t;
            }
            run.shown.push_back(texts);
            const std::size_t n = run.shown.size() - 1;
            PostMessageW(dialog.hwnd, WM_COMMAND, n < buttons.size() ? buttons[n] : IDOK, 0);
            dismissed = dialog.hwnd;
        }
    }
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseDesktop(desktop);
    return run;
}

// A pocket layout: Reelkeep.exe beside its library's app\index.html.
class PocketLayout : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scratch::underWine()) {
            GTEST_SKIP() << "starts the program on Wine's off-screen desktop";
        }
        scratch::put(dir / R"(app\index.html)", "<!doctype html><title>library</title>");
        ASSERT_TRUE(CopyFileW(text::widen(paths::join({buildFolder(), "Reelkeep.exe"})).c_str(),
                              text::widen(exe).c_str(), FALSE));
    }

    // The missing-runtime message, followed by the line that names the failed
    // step when there is one.
    void expectMissingRuntimeMessage(const Outcome &run, const std::string &failure = "") {
        ASSERT_EQ(run.shown.size(), 1u);
        std::string message = run.shown.front();
        ASSERT_TRUE(message.starts_with(messageStart)) << message;
        ASSERT_TRUE(message.ends_with(messageEnd + failure)) << message;
        message.resize(message.size() - failure.size());
        const std::string address = message.substr(std::size(messageStart) - 1,
                                                   message.size() - (std::size(messageStart) - 1) -
                                                       (std::size(messageEnd) - 1));
        EXPECT_TRUE(address.starts_with("https://")) << address;
        EXPECT_NE(address.find("microsoft.com"), std::string::npos) << address;
        EXPECT_EQ(address.find(' '), std::string::npos) << address;
        EXPECT_EQ(run.exitCode, 0u);
    }

    scratch::Dir dir;
    const std::string exe = dir / "Reelkeep.exe";
};

TEST_F(PocketLayout, WithoutARuntimeTheMissingRuntimeMessageShowsAndTheProgramEnds) {
    expectMissingRuntimeMessage(runOffscreen(exe));
}

TEST_F(PocketLayout, ARuntimeThatFailsToStartShowsTheSameMessage) {
    const registeredRuntime runtime(
        text::widen(paths::join({buildFolder(), R"(tests\fake_webview2_runtime.dll)"})),
        text::widen(dir / R"(EdgeWebView\131.0.2903.70)"));
    ASSERT_TRUE(runtime.ok());
    SetEnvironmentVariableW(L"FAKE_WEBVIEW2", L"fail");
    const std::string log = dir / "runtime.log";
    SetEnvironmentVariableW(L"FAKE_WEBVIEW2_LOG", text::widen(log).c_str());

    const Outcome run = runOffscreen(exe);

    SetEnvironmentVariableW(L"FAKE_WEBVIEW2", nullptr);
    SetEnvironmentVariableW(L"FAKE_WEBVIEW2_LOG", nullptr);
    expectMissingRuntimeMessage(
        run, "\n\nCreating the WebView2 environment failed with error 0x80004005.");
    EXPECT_EQ(scratch::get(log), "created\ncreated\n") << "the program asked the runtime twice";
}

// The box asked when the saved library is gone, answered with each of its buttons in turn: Try
// Again asks again, Continue opens the folder chooser (cancelled here, which asks again), and
// Cancel ends the program before anything is made.
TEST_F(PocketLayout, TheMissingLibraryBoxAnswersWithEachOfItsButtons) {
    const std::string program = dir / R"(Program\Reelkeep.exe)";
    scratch::put(dir / R"(Program\resources\app\index.html)",
                 "<!doctype html><title>studio</title>");
    ASSERT_TRUE(CopyFileW(text::widen(exe).c_str(), text::widen(program).c_str(), FALSE));
    const std::string gone = dir / R"(Drive\Reelkeep)";
    scratch::put(dir / R"(AppData\Reelkeep Desktop\settings.json)",
                 nlohmann::json{{"libraryPath", gone}}.dump());
    const scopedVariable appData(L"AppData", dir / "AppData");
    const scopedVariable profile(L"USERPROFILE", dir / "profile");
    const scopedVariable home(L"REELKEEP_HOME", std::nullopt);

    const Outcome run = runOffscreen(program, {IDTRYAGAIN, IDCONTINUE, IDCANCEL, IDCANCEL});

    const std::string question = "Can't find your Reelkeep library. It was at:\n" + gone +
                                 "\n\nIf it's on a drive, plug the drive in and choose Try "
                                 "Again.\nIf you've moved the folder, choose Continue to show "
                                 "where it is now.\nCancel quits.";
    ASSERT_EQ(run.shown.size(), 4u);
    EXPECT_EQ(run.shown[0], question);
    EXPECT_EQ(run.shown[1], question);
    EXPECT_NE(
        run.shown[2].find("Choose your Reelkeep library folder, or where to start a new one."),
        std::string::npos)
        << run.shown[2];
    EXPECT_EQ(run.shown[3], question);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(scratch::exists(gone));
    EXPECT_FALSE(scratch::exists(dir / "profile"));
}

// The stand-in runtime that succeeds, registered for the user while a test runs.
class WorkingRuntime : public PocketLayout {
protected:
    void SetUp() override {
        PocketLayout::SetUp();
        registration.emplace(
            text::widen(paths::join({buildFolder(), R"(tests\fake_webview2_browser.dll)"})),
            text::widen(runtime));
        ASSERT_TRUE(registration->ok());
        SetEnvironmentVariableW(L"FAKE_WEBVIEW2_PAGE", L"stdio");
        SetEnvironmentVariableW(L"FAKE_WEBVIEW2_LOG", text::widen(log).c_str());
    }
    void TearDown() override {
        for (const wchar_t *name :
             {L"FAKE_WEBVIEW2_PAGE", L"FAKE_WEBVIEW2_LOG", L"FAKE_WEBVIEW2_CONTROLLER_FAILURES",
              L"FAKE_WEBVIEW2_ENVIRONMENT_FAILURES"}) {
            SetEnvironmentVariableW(name, nullptr);
        }
        registration.reset();
    }

    // The runtime's calls of the given names, in order, with what they were given (but for the
    // URL of a navigation).
    std::vector<std::string> calls(std::initializer_list<std::string_view> names) {
        std::vector<std::string> seen;
        std::istringstream lines(scratch::get(log));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            if (std::ranges::find(names, name) != names.end()) {
                seen.push_back(name == "Navigate" ? name : line);
            }
        }
        return seen;
    }

    // Whether later was logged and each of earlier was too, never after the first later.
    static ::testing::AssertionResult allBefore(const std::vector<std::string> &seen,
                                                std::initializer_list<std::string_view> earlier,
                                                std::string_view later) {
        const auto first = std::ranges::find(seen, later);
        if (first == seen.end()) {
            return ::testing::AssertionFailure() << later << " never came";
        }
        for (const std::string_view call : earlier) {
            if (std::ranges::find(seen, call) == seen.end()) {
                return ::testing::AssertionFailure() << call << " never came";
            }
            if (std::find(first, seen.end(), call) != seen.end()) {
                return ::testing::AssertionFailure() << call << " came after " << later;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The calls of the given names, each with what it was given, as often as they came, in no
    // particular order.
    std::vector<std::string> callsMade(std::initializer_list<std::string_view> names) {
        auto made = calls(names);
        std::ranges::sort(made);
        return made;
    }

    const std::string runtime = dir / R"(EdgeWebView\131.0.2903.70)";
    const std::string log = dir / "runtime.log";
    std::optional<registeredRuntime> registration;
};

TEST_F(WorkingRuntime, OpensThePageInOrderAndClosesBeforeTheWindowGoes) {
    const Outcome run = runOffscreen(exe);
    EXPECT_TRUE(run.shown.empty());
    EXPECT_EQ(run.exitCode, 0u);
    const std::initializer_list<std::string_view> names = {
        "CreateWebViewEnvironmentWithOptionsInternal",
        "CreateCoreWebView2Controller",
        "get_CoreWebView2",
        "put_AreDevToolsEnabled",
        "put_AreDefaultContextMenusEnabled",
        "add_WebMessageReceived",
        "AddScriptToExecuteOnDocumentCreated",
        "Navigate",
        "Close",
        "Close after the window was destroyed",
        "REENTERED:"};
    std::vector<std::string> expected = {"CreateWebViewEnvironmentWithOptionsInternal",
                                         "CreateCoreWebView2Controller",
                                         "get_CoreWebView2",
                                         "put_AreDevToolsEnabled 0",
                                         "put_AreDefaultContextMenusEnabled 0",
                                         "add_WebMessageReceived",
                                         "AddScriptToExecuteOnDocumentCreated",
                                         "AddScriptToExecuteOnDocumentCreated",
                                         "Navigate",
                                         "Close"};
    std::ranges::sort(expected);
    EXPECT_EQ(callsMade(names), expected);
    // The first document already meets the settings, the message handler and the scripts, and
    // the view is closed while its window still exists.
    const auto seen = calls(names);
    EXPECT_TRUE(allBefore(seen,
                          {"put_AreDevToolsEnabled 0", "put_AreDefaultContextMenusEnabled 0",
                           "add_WebMessageReceived", "AddScriptToExecuteOnDocumentCreated"},
                          "Navigate"));
    EXPECT_TRUE(allBefore(seen, {"Navigate"}, "Close"));
}

TEST_F(WorkingRuntime, KeysAndSwipesCannotLeaveThePageAndTheWindowShowsOncePainted) {
    const Outcome run = runOffscreen(exe);
    EXPECT_TRUE(run.shown.empty());
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const std::string background =
        "put_DefaultBackgroundColor 255," + std::to_string(GetRValue(window)) + "," +
        std::to_string(GetGValue(window)) + "," + std::to_string(GetBValue(window));
    std::vector<std::string> expected = {"put_AreBrowserAcceleratorKeysEnabled 0",
                                         "put_IsSwipeNavigationEnabled 0",
                                         background,
                                         "NavigationStarting allowed",
                                         "NavigationCompleted before it showed",
                                         "ParentVisible 1"};
    std::ranges::sort(expected);
    const std::initializer_list<std::string_view> names = {"put_AreBrowserAcceleratorKeysEnabled",
                                                           "put_IsSwipeNavigationEnabled",
                                                           "put_DefaultBackgroundColor",
                                                           "NavigationStarting",
                                                           "NavigationCompleted",
                                                           "ParentVisible"};
    EXPECT_EQ(callsMade(names), expected);
    // No key or swipe can leave the first document, and the window shows the colour it will
    // have before anything is painted in it.
    const auto seen = calls(names);
    EXPECT_TRUE(allBefore(
        seen, {"put_AreBrowserAcceleratorKeysEnabled 0", "put_IsSwipeNavigationEnabled 0"},
        "NavigationStarting allowed"));
    EXPECT_TRUE(allBefore(seen, {background}, "NavigationCompleted before it showed"));
}

struct RetryCase {
    const char *name;
    const wchar_t *failures; // the codes the first controller requests fail with
    std::vector<std::string> creations;
    // The line the missing-runtime message ends with, or the whole of another message; none
    // when the page opens.
    std::string failure;
    const wchar_t *environmentFailures = L""; // the codes the first environments fail with
};

void PrintTo(const RetryCase &c, std::ostream *os) {
    *os << c.name;
}

class ControllerRetry : public WorkingRuntime, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ControllerRetry, IsTriedOnceMoreAndAFailureNamesTheStep) {
    const RetryCase &c = GetParam();
    SetEnvironmentVariableW(L"FAKE_WEBVIEW2_CONTROLLER_FAILURES", c.failures);
    SetEnvironmentVariableW(L"FAKE_WEBVIEW2_ENVIRONMENT_FAILURES", c.environmentFailures);
    const Outcome run = runOffscreen(exe);
    EXPECT_EQ(
        calls({"CreateWebViewEnvironmentWithOptionsInternal", "CreateCoreWebView2Controller"}),
        c.creations);
    if (c.failure.empty()) {
        EXPECT_TRUE(run.shown.empty());
        EXPECT_EQ(run.exitCode, 0u);
    } else if (c.failure.starts_with("\n\n")) {
        expectMissingRuntimeMessage(run, c.failure);
    } else {
        EXPECT_EQ(run.shown, std::vector{c.failure});
        EXPECT_EQ(run.exitCode, 0u);
    }
}

const std::string environment = "CreateWebViewEnvironmentWithOptionsInternal";
const std::string controller = "CreateCoreWebView2Controller";

INSTANTIATE_TEST_SUITE_P(
    Startup, ControllerRetry,
    ::testing::Values(
        RetryCase{"OneFailureIsRetried", L"80004005", {environment, controller, controller}, ""},
        RetryCase{"AnInvalidStateStartsFromANewEnvironment",
                  L"8007139F",
                  {environment, controller, environment, controller},
                  ""},
        RetryCase{"ASecondFailureIsReported",
                  L"80004005,80070005",
                  {environment, controller, controller},
                  "\n\nCreating the WebView2 controller failed with error 0x80070005."},
        // Another program holds the data folder with other options: the runtime is fine.
        RetryCase{"AnInvalidStateTwiceSaysAnotherWindowHoldsTheBrowser",
                  L"8007139F,8007139F",
                  {environment, controller, environment, controller},
                  otherSettingsOpen},
        RetryCase{"AnEnvironmentFailureIsRetried",
                  L"",
                  {environment, environment, controller},
                  "",
                  L"80004005"},
        RetryCase{"AnInvalidStateEnvironmentSaysSo",
                  L"",
                  {environment, environment},
                  otherSettingsOpen,
                  L"8007139F,8007139F"},
        RetryCase{"ASecondEnvironmentFailureIsReported",
                  L"",
                  {environment, environment},
                  "\n\nCreating the WebView2 environment failed with error 0x80070005.",
                  L"80004005,80070005"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace webview2
