#include "ops/temporaries.h"

#include "ops/copy_jobs.h"
#include "support/locked_file.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> namedIn(const std::string &journal) {
    std::vector<std::string> named;
    if (const auto entries = fs::readDir(journal)) {
        for (const fs::folderEntry &entry : *entries) {
            named.push_back(scratch::get(paths::join({journal, entry.name})));
        }
    }
    return named;
}

// A drive letter with nothing behind it, as a USB stick that was pulled out leaves.
std::string absentDrive() {
    const DWORD present = GetLogicalDrives();
    for (char letter = 'Z'; letter > 'D'; --letter) {
        if (!(present & (1u << (letter - 'A')))) {
            return std::string(1, letter) + ":";
        }
    }
    ADD_FAILURE() << "every drive letter is taken";
    return "";
}

// A copy names its temporary in the journal before making it and drops the name once the copy
// is in place, so a copy ended by a kill leaves its name for the next start.
TEST(Temporaries, ACopyNamesItsTemporaryWhileItIsInFlight) {
    const scratch::Dir dir;
    const scopedVariable appData(L"AppData", dir / "AppData");
    const std::string journal = temporaries::journalFolder();
    ASSERT_EQ(journal, dir / "AppData\\Reelkeep Desktop\\temporaries");
    ASSERT_NO_FATAL_FAILURE(scratch::put(dir / "Game.mp4", "match"));
    ASSERT_NO_FATAL_FAILURE(scratch::folder(dir / "video"));
    copyJob job;
    std::vector<std::string> whilePlacing;
    const auto place = [&](const std::string &temporary) {
        whilePlacing = namedIn(journal);
        return fs::renameOnto(dir / "video\\Game.mp4")(temporary);
    };
    ASSERT_TRUE(copyCountingThen(dir / "Game.mp4", dir / "video\\Game.mp4", job, place));
    EXPECT_EQ(whilePlacing, std::vector<std::string>{dir / "video\\.Game.mp4.copying"});
    EXPECT_EQ(namedIn(journal), std::vector<std::string>{});
    EXPECT_EQ(scratch::get(dir / "video\\Game.mp4"), "match");
}

// Start-up removes only what proves to be the program's own temporary and that no running copy
// holds, whatever an entry says.
TEST(Temporaries, ReclaimRemovesOnlyUnheldTemporariesOfItsOwn) {
    const scratch::Dir dir;
    const std::string journal = dir / "journal";
    ASSERT_NO_FATAL_FAILURE(scratch::folder(journal));
    const std::string video = dir / "video";
    ASSERT_NO_FATAL_FAILURE(scratch::put(video + "\\.Game.mp4.copying", "part"));
    ASSERT_NO_FATAL_FAILURE(scratch::put(video + "\\.Held.mp4.copying", "part"));
    ASSERT_NO_FATAL_FAILURE(scratch::put(video + "\\.Note.xml.writing", "part"));
    ASSERT_NO_FATAL_FAILURE(scratch::put(video + "\\Game.mp4", "user's"));
    ASSERT_NO_FATAL_FAILURE(scratch::folder(video + "\\.Folder.copying"));
    ASSERT_NO_FATAL_FAILURE(scratch::put(dir / "outside\\kept", "user's"));
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(video + "\\.Link.copying", dir / "outside"));
    const lockedFile held(video + "\\.Held.mp4.copying");
    ASSERT_TRUE(held.held());
    struct entryCase {
        std::string names;
        bool entryKept;
        bool temporaryKept;
    };
    const std::vector<std::pair<std::string, entryCase>> cases = {
        {"leftover", {video + "\\.Game.mp4.copying", false, false}},
        {"leftover-write", {video + "\\.Note.xml.writing", false, false}},
        {"held", {video + "\\.Held.mp4.copying", true, true}},
        {"users-file", {video + "\\Game.mp4", false, true}},
        {"folder", {video + "\\.Folder.copying", false, true}},
        {"link", {video + "\\.Link.copying", false, true}},
        {"gone", {video + "\\.Gone.mp4.copying", false, false}},
        {"relative", {"video\\.Game.mp4.copying", false, false}},
        {"absent-drive", {absentDrive() + "\\video\\.Game.mp4.copying", true, false}},
    };
    for (const auto &[name, entry] : cases) {
        ASSERT_NO_FATAL_FAILURE(scratch::put(paths::join({journal, name}), entry.names));
    }
    // An entry its writer holds names a temporary that may be about to be made.
    const std::string writing = paths::join({journal, "writing"});
    auto writer = fs::openFile::createNew(writing);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write(video + "\\.Soon.mp4.copying"));

    temporaries::reclaim(journal);

    for (const auto &[name, entry] : cases) {
        EXPECT_EQ(scratch::exists(paths::join({journal, name})), entry.entryKept) << name;
        if (entry.names.starts_with(video)) {
            EXPECT_EQ(scratch::exists(entry.names), entry.temporaryKept) << name;
        }
    }
    EXPECT_TRUE(scratch::exists(writing));
    EXPECT_EQ(scratch::get(dir / "outside\\kept"), "user's");
    EXPECT_EQ(scratch::get(video + "\\Game.mp4"), "user's");
}

} // namespace
