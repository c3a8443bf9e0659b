// The library switches of the studio edition: the page's ops ask for them, from any thread, and
// they run on the UI thread between two page calls.
#pragma once

#include "app/install.h"
#include "host/host.h"
#include "ops/bridge.h"
#include "ops/library_hold.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// The bridge's library switches. One asked for too late to run before the window closed is
// made by finish, so that a move that completed meanwhile still leaves the library where the
// settings say. The library in use is held, for other instances to see, until it is switched
// away from or the program ends.
class librarySwitches {
public:
    // home is REELKEEP_HOME, "" when unset: a library it names is never saved in the settings.
    librarySwitches(host::pageHost &host, const install &layout, Bridge &bridge, std::string home);

    // Queues the switch to library and shows its page once it is made.
    void ask(const std::string &library, switchStep step);

    // Once the window has closed and nothing can ask any more: there is no page to show.
    void finish();

private:
    bool switchAndHold(const std::string &library, const switchStep &step);
    std::optional<std::pair<std::string, switchStep>> next();

    host::pageHost &host_;
    const install &layout_;
    Bridge &bridge_;
    const std::string home_;
    libraryHold hold_;
    std::mutex mu_;
    std::deque<std::pair<std::string, switchStep>> asked_;
};
