#include "ops/library_ops.h"

#include "ops/library_rules.h"
#include "ops/move.h"
#include "ops/work.h"
#include "platform/dialogs.h"
#include "platform/environment.h"

namespace {

// What the user and the page see.
constexpr std::string_view notAvailable = "not available";
constexpr std::string_view chooseTitle =
    "Choose where to keep your Reelkeep library. A \xE2\x80\x9CReelkeep\xE2\x80\x9D folder is "
    "made inside the folder you choose. Already have a Reelkeep library, for example on a "
    "drive? Choose that folder.";
constexpr std::string_view moveTitle =
    "Choose where to move your Reelkeep library. A \xE2\x80\x9CReelkeep\xE2\x80\x9D folder is "
    "made there and everything is moved into it.";

// Only the studio edition's library can change while the program runs.
bool switchable(const Bridge &bridge) {
    return bridge.edition() == "studio" && bool(bridge.OnLibrary);
}

// The folder the user chose, "" when the choice was cancelled; REELKEEP_TEST_LIBRARY stands in
// for the chooser.
std::string chosenFolder(const Bridge &bridge, std::string_view title) {
    std::string chosen = environment("REELKEEP_TEST_LIBRARY");
    if (chosen.empty()) {
        chosen = pickFolder(bridge.Owner, std::string(title));
    }
    return chosen;
}

} // namespace

Answer chooseLibrary(Bridge &bridge) {
    if (!switchable(bridge)) {
        return std::unexpected(fail("Error", notAvailable));
    }
    // A move still running would switch to its own target afterwards.
    if (libraryWork::moving()) {
        return std::unexpected(fail("Error", busy::moving));
    }
    const std::string chosen = chosenFolder(bridge, chooseTitle);
    if (chosen.empty()) {
        return json(nullptr);
    }
    const std::string library = libraryIn(chosen);
    bridge.OnLibrary(library);
    return json{{"path", library}};
}

Answer moveLibrary(Bridge &bridge) {
    if (!switchable(bridge)) {
        return std::unexpected(fail("Error", notAvailable));
    }
    std::optional<libraryWork> work = libraryWork::move();
    if (!work) {
        return std::unexpected(fail("Error", libraryWork::moving() ? busy::moving : busy::adding));
    }
    const std::string chosen = chosenFolder(bridge, moveTitle);
    if (chosen.empty()) {
        return json(nullptr);
    }
    const std::string target = newLibraryIn(chosen);
    if (const std::string refusal = checkMoveTarget(bridge.Root, target); !refusal.empty()) {
        return std::unexpected(fail("Error", "%s", {refusal}));
    }
    // The callback is the switch's own, not the bridge's field: what it reaches (start-up's
    // switches) outlives every thread of the owner, whatever becomes of the bridge.
    const std::string id = startMove(*bridge.Work, bridge.Root, target, std::move(*work),
                                     [onLibrary = bridge.OnLibrary, target] { onLibrary(target); });
    return json{{"id", id}, {"path", target}};
}
