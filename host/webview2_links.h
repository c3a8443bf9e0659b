// Links the page asks to open outside itself: which go to the user's default browser, and how.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include <shellapi.h>

namespace webview2 {

// The longest address handed to the browser; the shell has been seen to crash or hang on far
// longer ones, and no link a page of ours shows comes near it.
inline constexpr std::size_t longestLink = 2048;

// Whether url may go to the browser at all: a web address of one argument, not too long.
bool handsOverLink(std::string_view url);

// Decides which links a page may open. A page can ask for links in a loop without a click, so
// only a link the user asked for opens, and never more than one a second.
class linkGate {
public:
    using clock = std::chrono::steady_clock;

    // Whether url, asked for at now, opens in the browser; an admitted link counts towards the
    // rate.
    bool admit(std::string_view url, bool userInitiated, clock::time_point now);

private:
    std::optional<clock::time_point> lastOpened_;
};

// The program is started again with this switch and one address to hand that address to the
// shell, in a process of its own: the shell resolves the user's browser as it does for every
// program, and where it crashes (some shells do on long addresses) it takes only that process.
inline constexpr std::wstring_view handOverSwitch = L"--open-link";

// The command line that starts exe as the hand-over of url.
std::wstring handOverCommandLine(std::wstring_view exe, std::wstring_view url);

// Starts this program as the hand-over of url (checked by the gate) and does not wait for it.
void openInBrowser(const std::string &url);

// What starts the handler: the shell's ShellExecuteExW.
using shellStart = BOOL(WINAPI *)(SHELLEXECUTEINFOW *);

// The hand-over itself, for a process started with commandLine: nothing when the command line
// does not begin with the switch; else its exit code. It takes exactly one address after the
// switch, checked again as the gate checks it (the command line can come from anyone), hands it
// unchanged to start, and does nothing else: 0 when the shell took it, 1 when the shell
// refused it, 2 when the command line was refused.
std::optional<int> handOver(const wchar_t *commandLine, shellStart start);

} // namespace webview2
