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

// Asks question until the user tries again, picks a folder or quits; a cancelled folder
// chooser brings the same question back.
template <class Question>
missingLibraryAnswer askUntilAnswered(questions &ask, const Question &question) {
    for (;;) {
        const missingAnswer answer = question();
        if (answer == missingAnswer::quit) {
            return {missingLibraryAnswer::quit, {}};
        }
        if (answer != missingAnswer::choose) {
            return {missingLibraryAnswer::retry, {}};
        }
        const std::string picked = ask.pickFolder(nullptr, std::string(chooseTitle));
        if (!picked.empty()) {
            return {missingLibraryAnswer::chosen, libraryIn(picked)};
        }
    }
}

} // namespace

std::optional<std::string> savedOrPicked(questions &ask) {
    for (;;) {
        const std::string saved = savedLibrary();
        missingLibraryAnswer answered;
        // While a move runs the settings name a library that is being renamed or copied and
        // will name another once it ends: neither is the one to open yet.
        if (moveRecordHold::held()) {
            const std::optional<moveRecord> record = readMoveRecord();
            const std::string moving = record ? record->from : saved;
            answered = askUntilAnswered(ask, [&] { return ask.askLibraryMoving(moving); });
        } else if (saved.empty() || fs::exists(saved)) {
            return saved;
        } else {
            answered = askUntilAnswered(ask, [&] { return ask.askMissingLibrary(saved); });
        }
        if (answered.outcome == missingLibraryAnswer::quit) {
            return std::nullopt;
        }
        if (answered.outcome == missingLibraryAnswer::chosen) {
            (void)rememberLibrary(answered.library);
            return answered.library;
        }
    }
}
