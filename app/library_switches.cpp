#include "app/library_switches.h"

#include "app/page_sync.h"
#include "app/settings.h"
#include "ops/library_rules.h"
#include "ops/questions.h"
#include "platform/paths.h"

namespace {

// What the user is shown when the page files cannot be put into the library switched to.
constexpr std::string_view switchFailed = "Couldn't use that folder: ";

// The library left behind by a switch is deleted when nothing in it is the user's,
// but never when it is the new library under another spelling, nor when the new
// library lies inside it: it would go with it.
void forgetOldLibrary(const std::string &old, const std::string &library) {
    if (!paths::samePath(old, library) && !paths::within(old, library)) {
        removeIfUnused(old);
    }
}

// Switches to library, which only becomes the root once step.ready found it ready and its page
// files are in place; otherwise nothing changes. step.settled hears how it ended. Whether it
// switched.
bool switchTo(const install &layout, Bridge &bridge, const std::string &home,
              const std::string &library, const switchStep &step) {
    std::string error = step.ready ? step.ready() : std::string();
    if (error.empty()) {
        if (auto synced = installPage(layout.Inside, library); !synced) {
            error = std::string(switchFailed) + synced.error();
            bridge.Ask->messageBox(error);
        }
    }
    if (!error.empty()) {
        if (step.settled) {
            step.settled(error);
        }
        return false;
    }
    const std::string old = std::exchange(bridge.Root, library);
    if (home.empty()) {
        (void)rememberLibrary(library);
    }
    if (step.settled) {
        // The one who asked for the switch deals with the library left behind.
        step.settled({});
    } else {
        forgetOldLibrary(old, library);
    }
    return true;
}

} // namespace

librarySwitches::librarySwitches(host::pageHost &host, const install &layout, Bridge &bridge,
                                 std::string home)
    : host_(host), layout_(layout), bridge_(bridge), home_(std::move(home)), hold_(bridge.Root) {}

void librarySwitches::ask(const std::string &library, switchStep step) {
    {
        const std::lock_guard lock(mu_);
        asked_.emplace_back(library, std::move(step));
    }
    host_.dispatch([this] {
        if (const auto asked = next(); asked && switchAndHold(asked->first, asked->second)) {
            host_.navigate(FileURL(paths::join({asked->first, "app", "index.html"})));
        }
    });
}

void librarySwitches::finish() {
    while (const auto asked = next()) {
        (void)switchAndHold(asked->first, asked->second);
    }
}

bool librarySwitches::switchAndHold(const std::string &library, const switchStep &step) {
    if (!switchTo(layout_, bridge_, home_, library, step)) {
        return false;
    }
    hold_ = libraryHold(library);
    host_.useLibrary(library);
    return true;
}

std::optional<std::pair<std::string, switchStep>> librarySwitches::next() {
    const std::lock_guard lock(mu_);
    if (asked_.empty()) {
        return std::nullopt;
    }
    auto asked = std::move(asked_.front());
    asked_.pop_front();
    return asked;
}
