#include "host/webview2_links.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace webview2 {
namespace {

using namespace std::chrono_literals;

const linkGate::clock::time_point start{};

TEST(LinkGate, OpensOnlyWebAddressesTheUserAskedFor) {
    const std::string longest = "https://example.com/" + std::string(longestLink - 20, 'a');
    const struct {
        std::string url;
        bool user;
        bool opens;
    } cases[] = {
        {"https://example.com/", true, true},
        {longest, true, true},
        {longest + "a", true, false},
        {"https://example.com/" + std::string(40'000, 'a'), true, false},
        {"https://example.com/", false, false},
        {"file:///C:/Windows/System32/calc.exe", true, false},
        {"javascript:alert(1)", true, false},
        {"https://example.com/a\\b", true, false},
    };
    for (const auto &c : cases) {
        linkGate gate;
        EXPECT_EQ(gate.admit(c.url, c.user, start), c.opens) << c.url.size() << " " << c.user;
    }
}

TEST(LinkGate, OpensAtMostOneLinkASecond) {
    linkGate gate;
    EXPECT_TRUE(gate.admit("https://a.example/", true, start));
    EXPECT_FALSE(gate.admit("https://b.example/", true, start + 10ms));
    EXPECT_FALSE(gate.admit("https://c.example/", true, start + 999ms));
    EXPECT_TRUE(gate.admit("https://d.example/", true, start + 1s));
    // A refused link does not count: it opened nothing.
    EXPECT_FALSE(gate.admit("https://e.example/", false, start + 2s));
    EXPECT_TRUE(gate.admit("https://f.example/", true, start + 2s));

    linkGate flood;
    int opened = 0;
    for (int i = 0; i < 30; ++i) { // 30 requests in 2 s
        opened += flood.admit("https://example.com/", true, start + i * 2000ms / 30);
    }
    EXPECT_EQ(opened, 2);
}

// What the hand-over asked of the shell, standing in for ShellExecuteExW.
struct shellCall {
    int calls = 0;
    ULONG mask = 0;
    std::wstring file;
    bool verb = false;
    bool parameters = false;
    bool directory = false;
    bool chosenClass = false;
    int show = 0;
};
shellCall asked;
BOOL answer = TRUE;

BOOL WINAPI recordShell(SHELLEXECUTEINFOW *execute) {
    ++asked.calls;
    asked.mask = execute->fMask;
    asked.file = execute->lpFile ? execute->lpFile : L"(null)";
    asked.verb = execute->lpVerb != nullptr;
    asked.parameters = execute->lpParameters != nullptr;
    asked.directory = execute->lpDirectory != nullptr;
    asked.chosenClass = execute->lpClass != nullptr || execute->hkeyClass != nullptr ||
                        (execute->fMask & (SEE_MASK_CLASSNAME | SEE_MASK_CLASSKEY));
    asked.show = execute->nShow;
    return answer;
}

std::wstring started(std::wstring_view url) {
    return handOverCommandLine(LR"(C:\Program Files\Reelkeep Desktop\Reelkeep.exe)", url);
}

// Whichever handler the user's registrations name (a newer UserChoiceLatest, a packaged
// browser's DelegateExecute, an empty command, a command with %% or %2), the shell resolves
// it: the address goes to ShellExecuteExW as it was asked for, with no verb, class, command or
// parameters of ours that would choose for the shell.
TEST(HandOver, GivesTheShellTheAddressUnchangedAndNothingElse) {
    const std::wstring longest = L"https://example.com/" + std::wstring(longestLink - 20, L'a');
    for (const std::wstring &url : {std::wstring(L"https://example.com/a?b=c&d=%20e%25%%2"),
                                    longest, std::wstring(L"HTTP://example.com/#x")}) {
        asked = {};
        EXPECT_EQ(handOver(started(url).c_str(), recordShell), 0);
        EXPECT_EQ(asked.calls, 1);
        EXPECT_EQ(asked.file, url);
        EXPECT_FALSE(asked.verb || asked.parameters || asked.directory || asked.chosenClass);
        EXPECT_TRUE(asked.mask & SEE_MASK_NOASYNC) << "the process ends when the call returns";
        EXPECT_EQ(asked.show, SW_SHOWNORMAL);
    }
    answer = FALSE;
    EXPECT_EQ(handOver(started(L"https://example.com/").c_str(), recordShell), 1);
    answer = TRUE;
}

// Anyone can start the program with a command line: the hand-over takes one address that the
// window would have let through, or does nothing; without the switch it is not a hand-over.
TEST(HandOver, TakesOneAddressTheGateWouldPassAndNothingElse) {
    const std::wstring exe = LR"("C:\Reelkeep\Reelkeep.exe")";
    const std::wstring switched = exe + L" " + std::wstring(handOverSwitch) + L" ";
    const struct {
        std::wstring line;
        std::optional<int> code;
    } cases[] = {
        {exe, std::nullopt},
        {exe + L" https://example.com/", std::nullopt},
        {exe + L" C:\\Videos\\Final.mp4", std::nullopt},
        {exe + L" https://example.com/ " + std::wstring(handOverSwitch), std::nullopt},
        {switched, 2},
        {switched + L"https://a.example/ https://b.example/", 2},
        {switched + L"https://a.example/ --flag", 2},
        {switched + L"\"https://a.example/ --flag\"", 2},
        {switched + L"\"https://a.example/\\\"x\"", 2},
        {switched + L"https://a.example/x\\", 2},
        {switched + L"\"https://a.example/\tx\"", 2},
        {switched + L"file:///C:/Windows/System32/calc.exe", 2},
        {switched + L"C:\\Windows\\System32\\calc.exe", 2},
        {switched + L"javascript:alert(1)", 2},
        {switched + L"ms-settings:", 2},
        {switched + L"https://example.com/" + std::wstring(longestLink - 19, L'a'), 2},
    };
    for (const auto &c : cases) {
        asked = {};
        EXPECT_EQ(handOver(c.line.c_str(), recordShell), c.code) << text::narrow(c.line);
        EXPECT_EQ(asked.calls, 0) << text::narrow(c.line);
    }
}

TEST(HandOver, TheWindowStartsItWithTheAddressAsItsOneArgument) {
    const std::wstring url = L"https://example.com/a?b=c&d=%20e";
    EXPECT_EQ(started(url),
              LR"("C:\Program Files\Reelkeep Desktop\Reelkeep.exe" --open-link )" + url);
    asked = {};
    EXPECT_EQ(handOver(started(url).c_str(), recordShell), 0);
    EXPECT_EQ(asked.file, url);
}

} // namespace
} // namespace webview2
