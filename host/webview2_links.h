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

// Hands url to the shell on a thread of its own: the shell's handling of an address may take
// long, and the window keeps answering meanwhile.
void openInBrowser(std::string url);

} // namespace webview2
