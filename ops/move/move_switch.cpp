// The switch step of a move: run on the UI thread, where no page call can come between the
// page's last changes being brought across and the switch to the new library.
#include "ops/library_hold.h"
#include "ops/move/detail/move.h"
#include "ops/page_errors.h"
#include "platform/paths.h"

#include <expected>
#include <utility>

namespace {

// The page's last changes, brought across to the copy, and the page's temporary files the last
// round saw looked at again, as they may have gone.
std::string bringLastChanges(moveState &move) {
    std::set<std::string> forced = std::exchange(move.noted, {});
    forced.merge(relsIn(move.library, move.log.take()));
    std::set<std::string> scopes = forced;
    scopes.merge(std::exchange(move.passing, {}));
    for (const std::string &rel : scopes) {
        const auto now = planAt(move.copy.library, rel);
        auto brought =
            now ? move.copy.bring(*move.job, rel, *now, forced) : std::unexpected(now.error());
        if (!brought) {
            return paths::readable(brought.error().text());
        }
    }
    return {};
}

// Another window, opened on the library while it was copied, would go on saving into the old
// one once this window has switched. The library is known by its identity, which a rename
// within its volume takes along.
std::string readyToSwitch(moveState &move) {
    if (libraryHold::holders(move.renamed ? move.target : move.library) > 1) {
        return std::string(pageErrors::openElsewhere.message);
    }
    return move.renamed ? std::string() : bringLastChanges(move);
}

// A switch that was not made leaves the library where it was and no new copy behind.
void undo(moveState &move) {
    if (move.renamed) {
        (void)fs::renameNoReplace(move.target, move.library);
    } else {
        (void)fs::removeAll(paths::verbatim(move.target));
    }
}

} // namespace

switchStep stepOf(const std::shared_ptr<moveState> &move) {
    return {
        .ready = [move] { return readyToSwitch(*move); },
        .settled =
            [move](const std::string &error) {
                if (error.empty()) {
                    // The switch is made: the target is the library from here on, and the
                    // mark that told the move's copy apart has done its work.
                    noteStep(*move, move->renamed ? moveStep::switched : moveStep::retiring);
                    (void)fs::remove(tokenFile(paths::verbatim(move->target), move->token));
                } else {
                    undo(*move);
                }
                const std::lock_guard lock(move->mu);
                move->outcome = error;
                move->settledChange.notify_all();
            },
    };
}

std::optional<std::string> awaitSwitch(moveState &move, const stopToken &stop) {
    const stopCallback wake(stop, [&move] {
        const std::lock_guard lock(move.mu);
        move.settledChange.notify_all();
    });
    std::unique_lock lock(move.mu);
    move.settledChange.wait(lock, [&] { return move.outcome.has_value() || stop.stopRequested(); });
    return move.outcome;
}
