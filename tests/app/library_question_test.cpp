#include "app/library_question.h"

#include "app/settings.h"
#include "ops/move/move_record.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Answers each question with the next scripted step, which may change the world first (a move
// ending, the settings rewritten) the way another window would while the box is shown.
class scripted final : public questions {
public:
    struct step {
        std::string asked; // "moving", or the missing library's path
        std::function<void()> meanwhile;
        bool tryAgain;
    };
    explicit scripted(std::vector<step> steps) : steps_(std::move(steps)) {}

    std::vector<std::string> pickFiles(HWND, const std::string &) override { return {}; }
    std::string pickFolder(HWND, const std::string &) override { return {}; }
    missingAnswer askMissingLibrary(const std::string &path) override {
        return next(path) ? missingAnswer::retry : missingAnswer::quit;
    }
    missingAnswer askLibraryMoving(const std::string &) override {
        return next("moving") ? missingAnswer::retry : missingAnswer::quit;
    }
    void messageBox(const std::string &) override {}
    void reveal(const std::string &) override {}

    bool done() const { return taken_ == steps_.size(); }

private:
    bool next(const std::string &asked) {
        EXPECT_LT(taken_, steps_.size()) << "asked again: " << asked;
        if (taken_ == steps_.size()) {
            return false;
        }
        const step &now = steps_[taken_++];
        EXPECT_EQ(asked, now.asked);
        if (now.meanwhile) {
            now.meanwhile();
        }
        return now.tryAgain;
    }
    std::vector<step> steps_;
    std::size_t taken_ = 0;
};

struct movingLibrary {
    scratch::Dir dir;
    scopedVariable appData{L"AppData", dir / "Roaming"};
    std::string library = dir / "lib\\Reelkeep";
    std::string target = dir / "drive\\Reelkeep";
    std::optional<moveRecordHold> move = moveRecordHold::take();

    movingLibrary() {
        EXPECT_TRUE(move);
        EXPECT_TRUE(rememberLibrary(library));
        scratch::folder(target);
    }
    // What the other window does when its move ends: the settings follow, the hold goes.
    void finish() {
        EXPECT_TRUE(rememberLibrary(target));
        move.reset();
    }
};

TEST(SavedOrPicked, WaitsForAnotherWindowsMoveAndReadsTheSettingsAgain) {
    {
        SCOPED_TRACE("try again after the move ended opens where it went");
        movingLibrary moving;
        scripted ask({{"moving", nullptr, true}, {"moving", [&] { moving.finish(); }, true}});
        EXPECT_EQ(savedOrPicked(ask), moving.target);
        EXPECT_TRUE(ask.done());
    }
    {
        SCOPED_TRACE("quit while the move runs");
        movingLibrary moving;
        scripted ask({{"moving", nullptr, false}});
        EXPECT_EQ(savedOrPicked(ask), std::nullopt);
        EXPECT_TRUE(ask.done());
    }
    {
        SCOPED_TRACE("the missing library's try again finds where the settings name now");
        movingLibrary moving;
        moving.move.reset();
        scripted ask(
            {{moving.library, [&] { EXPECT_TRUE(rememberLibrary(moving.target)); }, true}});
        EXPECT_EQ(savedOrPicked(ask), moving.target);
        EXPECT_TRUE(ask.done());
    }
}

} // namespace
