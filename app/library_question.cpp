#include "app/library_question.h"

#include "app/settings.h"
#include "ops/library_rules.h"
#include "ops/move/move_record.h"
#include "platform/fs.h"

#include <string_view>

namespace {

constexpr std::string_view chooseTitle =
    "Choose your Reelkeep library folder, or where to start a new one.";

// How the missing-library question ended.
struct missingLibraryAnswer {
    enum { retry, chosen, quit } outcome;
    std::string library; // chosen: the library in the picked folder
};

// Where an answer to either question leads; a cancelled folder chooser counts as trying
// again, which asks again if the library is still not there.
missingLibraryAnswer follow(questions &ask, missingAnswer answer) {
    if (answer == missingAnswer::quit) {
        return {missingLibraryAnswer::quit, {}};
    }
    if (answer == missingAnswer::choose) {
        const std::string picked = ask.pickFolder(nullptr, std::string(chooseTitle));
        if (!picked.empty()) {
            return {missingLibraryAnswer::chosen, libraryIn(picked)};
        }
    }
    return {missingLibraryAnswer::retry, {}};
}

} // namespace

std::optional<std::string> savedOrPicked(questions &ask) {
    for (;;) {
        const std::string saved = savedLibrary();
        missingAnswer answer = missingAnswer::retry;
        // While a move runs the settings name a library that is being renamed or copied and
        // will name another once it ends: neither is the one to open yet.
        if (moveRecordHold::held()) {
            answer = ask.askLibraryMoving(saved);
        } else if (saved.empty() || fs::exists(saved)) {
            return saved;
        } else {
            answer = ask.askMissingLibrary(saved);
        }
        const missingLibraryAnswer answered = follow(ask, answer);
        if (answered.outcome == missingLibraryAnswer::quit) {
            return std::nullopt;
        }
        if (answered.outcome == missingLibraryAnswer::chosen) {
            (void)rememberLibrary(answered.library);
            return answered.library;
        }
    }
}
