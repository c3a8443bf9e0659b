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

TEST(BrowserCommandLine, PutsTheAddressWhereTheHandlersCommandTakesIt) {
    const std::wstring url = L"https://example.com/a?b=c&d=%20e";
    const struct {
        std::wstring command;
        std::optional<std::wstring> line;
    } cases[] = {
        {LR"("C:\Browser\browser.exe" "%1")", LR"("C:\Browser\browser.exe" ")" + url + L"\""},
        {LR"("C:\Browser\browser.exe" --single-argument %1)",
         LR"("C:\Browser\browser.exe" --single-argument )" + url},
        {LR"(C:\Browser\browser.exe -url "%L" %*)",
         LR"(C:\Browser\browser.exe -url ")" + url + L"\" "},
        {LR"("C:\Browser\browser.exe")", LR"("C:\Browser\browser.exe" ")" + url + L"\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(browserCommandLine(c.command, url), c.line) << text::narrow(c.command);
    }
    // What could split into more arguments, or end a quoted one early, is never placed.
    for (const std::wstring bad : {L"https://a.example/ b", L"https://a.example/\"x",
                                   L"https://a.example/x\\", L"https://a.example/\tb", L""}) {
        EXPECT_EQ(browserCommandLine(LR"("C:\b.exe" "%1")", bad), std::nullopt)
            << text::narrow(bad);
    }
}

} // namespace
} // namespace webview2
