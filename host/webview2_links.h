// Links the page asks to open outside itself: which go to the user's default browser, and how.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace webview2 {

// The longest address handed to the browser; the shell has been seen to crash or hang on far
// longer ones, and no link a page of ours shows comes near it.
inline constexpr std::size_t longestLink = 2048;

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

// The command line that opens url with a handler's open command (as the registry gives it):
// the address takes the place of %1 or %L, or follows the command when it names neither. Nothing
// for an address that could be read as more than one argument (a blank, a quote, a backslash).
std::optional<std::wstring> browserCommandLine(std::wstring_view handlerCommand,
                                               std::wstring_view url);

// Starts the user's browser for a web address: the open command of the scheme's handler, the
// one the user chose before the one registered for everybody. The shell's own hand-over is not
// used: it has been seen to end the calling process on an address of 1,000 characters.
void openInBrowser(const std::string &url);

} // namespace webview2
