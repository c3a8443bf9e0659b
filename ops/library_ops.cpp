#include "ops/library_ops.h"

#include "ops/add.h"
#include "ops/copy_jobs.h"
#include "ops/library_hold.h"
#include "ops/library_rules.h"
#include "ops/move/move.h"
#include "ops/page_errors.h"
#include "ops/questions.h"
#include "ops/tool_jobs.h"
#include "ops/work.h"
#include "platform/environment.h"
#include "platform/text.h"

namespace {

// What the user sees.
constexpr std::string_view chooseTitle =
    "Choose where to keep your Reelkeep library. A \xE2\x80\x9CReelkeep\xE2\x80\x9D folder is "
    "made inside the folder you choose. Already have a Reelkeep library, for example on a "
    "drive? Choose that folder.";
constexpr std::string_view moveTitle =
    "Choose where to move your Reelkeep library. A \xE2\x80\x9CReelkeep\xE2\x80\x9D folder is "
    "made there and everything is moved into it.";

// The folder the user chose, "" when the choice was cancelled; REELKEEP_TEST_LIBRARY stands in
// for the chooser.
std::string chosenFolder(const libraryContext &lib, std::string_view title) {
    std::string chosen = environment("REELKEEP_TEST_LIBRARY");
    if (chosen.empty()) {
        chosen = lib.Ask->pickFolder(lib.Owner, std::string(title));
    }
    return chosen;
}

// A copy job's progress: an add's job is forgotten once the page has seen it done, a move's
// stays, so that every later poll still finds how it ended.
pageAnswer addStatus(const libraryContext &lib, const pageRequest &request) {
    return jobStatus(*lib.Work, field(request, "id"), true);
}

pageAnswer moveStatus(const libraryContext &lib, const pageRequest &request) {
    return jobStatus(*lib.Work, field(request, "id"), false);
}

// The claim a switch or a move needs, or the refusal naming the work that holds the library.
std::expected<libraryWork, std::string> claimForSwitch(const libraryContext &lib) {
    libraryClaims &claims = lib.Work->claims();
    std::optional<libraryWork> work = claims.move();
    if (!work) {
        return (claims.moving() ? pageErrors::moving : pageErrors::adding)();
    }
    return std::move(*work);
}

} // namespace

std::span<const op> libraryOps() {
    static constexpr op rows[] = {
        {"addFiles", onPath<addFiles, "inbox">},
        {"addStatus", addStatus},
        {"moveStatus", moveStatus},
        {"chooseLibrary", chooseLibrary},
        {"moveLibrary", moveLibrary},
    };
    return rows;
}

pageAnswer chooseLibrary(const libraryContext &lib, const pageRequest &) {
    if (!lib.switchable()) {
        return pageErrors::notAvailable();
    }
    // A move still running would switch to its own target afterwards, and an add would go on
    // into a library the switch may delete.
    const auto work = claimForSwitch(lib);
    if (!work) {
        return std::unexpected(work.error());
    }
    const std::string chosen = chosenFolder(lib, chooseTitle);
    if (chosen.empty()) {
        return json(nullptr);
    }
    const std::string library = libraryIn(chosen);
    lib.OnLibrary(library, {});
    return json{{"path", library}};
}

pageAnswer moveLibrary(const libraryContext &lib, const pageRequest &) {
    if (!lib.switchable()) {
        return pageErrors::notAvailable();
    }
    auto work = claimForSwitch(lib);
    if (!work) {
        return std::unexpected(work.error());
    }
    // A tool writing into the library would go on writing into the old one; while the claim is
    // held, no tool starts.
    if (lib.Work->tools().anyRunning()) {
        return pageErrors::toolRunning();
    }
    // Refused before the user chooses a place for what the move could never read.
    if (!lib.present()) {
        return pageErrors::libraryGone();
    }
    // Two moves at once would write one record, and the second start-up after a crash would
    // find only one of them.
    auto hold = moveRecordHold::take();
    if (!hold) {
        return pageErrors::moveRefused({std::string(anotherMoveRunning)});
    }
    // A move cut short left its record for the start that opens its library; written over, that
    // start would no longer know where the move left the library.
    if (const auto unfinished = readMoveRecord()) {
        return pageErrors::moveRefused({text::format(unfinishedMoveWaiting, {unfinished->from})});
    }
    const std::string chosen = chosenFolder(lib, moveTitle);
    if (chosen.empty()) {
        return json(nullptr);
    }
    const std::string target = newLibraryIn(chosen);
    // Another window would go on writing to the old place. Checked in the step that starts the
    // move, after the chooser, during which another window may have opened, and before the
    // target is touched.
    if (libraryHold::holders(lib.Root) > 1) {
        return pageErrors::openElsewhere();
    }
    if (const auto refusal = checkMoveTarget(lib.Root, target)) {
        return pageErrors::moveRefused({*refusal});
    }
    // The switch is start-up's own, not the bridge's field: what it reaches outlives every
    // thread of the owner, whatever becomes of the bridge.
    const std::string id =
        startMove(*lib.Work, lib.Root, target, std::move(*work), std::move(*hold), lib.OnLibrary);
    return json{{"id", id}, {"path", target}};
}
