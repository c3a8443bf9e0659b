/*
 * Checks the rules that pick the folder a library lives in and that clear away one that was never
 * used. The small questions come first (is this a root name, is this list only clutter, what does
 * this folder hold), then the two functions that turn a chosen folder into a library path, and
 * last removeIfUnused, which deletes from disk. The tests that touch the disk build their folders
 * under a scratch::Dir, and the table-driven ones make a new one for each case, so nothing left by
 * one case can sway the next.
 */
#include "ops/library_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "ops/detail/library_rules.h"
#include "support/scratch.h"

namespace {

TEST(IsRootName, TrimmedAndIgnoringCase) {
    // The last name is wrapped in multi-byte characters that must be trimmed too, so stripping
    // ASCII blanks alone would fail it.
    for (const char *name : {"Reelkeep", "REELKEEP", "reelkeep", "  reelkeep\t", "Tapewise",
                             "tApEwIsE", "\xC2\xA0Reelkeep\xE3\x80\x80"}) {
        EXPECT_TRUE(isRootName(name)) << name;
    }
    // The whole trimmed name has to match: a longer name, an inner space or a trailing backslash
    // all fail. A caller holding a path must therefore take the base name off first.
    for (const char *name : {"Reelkeep 2", "Reel keep", "Reelkeep.old", "Reelkeeps", "Reelkee", "",
                             " ", "\\", "Reelkeep\\", "Reelkeep Tapewise"}) {
        EXPECT_FALSE(isRootName(name)) << name;
    }
}

// Unlike root names, clutter names are compared with case and blanks intact, so "thumbs.db" and
// "Thumbs.db " both count as the user's own.
TEST(OnlyClutter, ExactNamesAndDotUnderscore) {
    using Names = std::vector<std::string>;
    // An empty list passes, so a caller that needs something to be present has to check that
    // separately.
    for (const Names &names : {Names{}, Names{".DS_Store", "desktop.ini", "Thumbs.db"}, Names{"._"},
                               Names{"._video"}, Names{"._x", "Thumbs.db"}}) {
        EXPECT_TRUE(onlyClutter(names)) << testing::PrintToString(names);
    }
    // One name that is not clutter among clutter spoils the list.
    for (const char *other : {".ds_store", "Desktop.ini", "thumbs.db", "_x", ".", ".hidden", "app",
                              "Thumbs.db ", " ._x", "desktop.ini.bak"}) {
        // The odd name sits between two clutter names, so a check that stopped at the first entry
        // or looked only at the last would be caught.
        EXPECT_FALSE(onlyClutter(Names{".DS_Store", other, "Thumbs.db"})) << other;
    }
}

TEST(DirNames, NoneIsNotEmpty) {
    scratch::Dir s;
    scratch::folder(s / "empty");
    scratch::put(s / "full\\b.txt", "");
    scratch::put(s / "full\\C.txt", "");
    scratch::put(s / "full\\Thumbs.db", "");
    scratch::put(s / "full\\._b", "");
    scratch::put(s / "full\\a\\inner.txt", "");
    scratch::put(s / "file.txt", "");

    // A path that cannot be listed, whether missing or a file, gives no value, while an empty
    // folder gives an empty list; callers can tell the two apart.
    EXPECT_EQ(dirNames(s / "missing"), std::nullopt);
    EXPECT_EQ(dirNames(s / "file.txt"), std::nullopt);
    const auto empty = dirNames(s / "empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Names come back in byte order, so "C.txt" precedes "a". Clutter is not filtered out, and
    // only direct entries appear: "a" is listed but inner.txt is not.
    EXPECT_EQ(dirNames(s / "full"),
              (std::vector<std::string>{"._b", "C.txt", "Thumbs.db", "a", "b.txt"}));
}

// A folder the user might choose, described by what it holds.
enum class Holds { nothing, emptyFolder, clutter, video, app, userFile, configFile, configFolder };

// Holds::nothing leaves the folder uncreated, which differs from emptyFolder. In the paths, /
// binds before +, so the suffix is added to the finished scratch path.
void make(const scratch::Dir &s, std::string_view folder, Holds holds) {
    const std::string f(folder);
    switch (holds) {
    case Holds::nothing:
        break;
    case Holds::emptyFolder:
        scratch::folder(s / f);
        break;
    case Holds::clutter:
        scratch::put(s / f + "\\Thumbs.db", "");
        scratch::put(s / f + "\\._video.mp4", "");
        break;
    case Holds::video:
        scratch::folder(s / f + "\\video");
        break;
    case Holds::app:
        scratch::put(s / f + "\\app\\index.html", "");
        break;
    case Holds::userFile:
        scratch::put(s / f + "\\notes.txt", "");
        break;
    case Holds::configFile:
        scratch::put(s / f + "\\config.json", "{}");
        break;
    case Holds::configFolder:
        scratch::folder(s / f + "\\config.json");
        break;
    }
}

TEST(LibraryRules, WhereTheLibraryGoesInAChosenFolder) {
    struct Case {
        const char *folder;
        Holds holds;
        bool inLibraryIn;    // libraryIn answers the folder itself, else folder\Reelkeep
        bool inNewLibraryIn; // the same for newLibraryIn
    };
    // The columns part where content exists: for "Matches" with a config.json, libraryIn answers
    // Matches itself but newLibraryIn answers Matches\Reelkeep. A new library takes the chosen
    // folder only when its name is a root name and it holds nothing beyond clutter.
    const Case cases[] = {
        // Root-named, holding user content.
        {"Reelkeep", Holds::video, true, false},
        {"Reelkeep", Holds::app, true, false},
        {"reelkeep", Holds::userFile, true, false},
        {"Tapewise", Holds::configFile, true, false},
        // Root-named, empty, only clutter, or missing.
        {"Reelkeep", Holds::emptyFolder, true, true},
        {"REELKEEP", Holds::clutter, true, true},
        {"Reelkeep", Holds::nothing, true, true},
        {" tapewise ", Holds::nothing, true, true},
        // Other name, holding a config.json of any kind.
        {"Matches", Holds::configFile, true, false},
        {"Matches", Holds::configFolder, true, false},
        // Other name, no config.json.
        {"Matches", Holds::emptyFolder, false, false},
        {"Matches", Holds::nothing, false, false},
        {"Matches", Holds::clutter, false, false},
        {"Matches", Holds::video, false, false},
        {"Reelkeep 2", Holds::emptyFolder, false, false},
    };
    for (const Case &c : cases) {
        // The number is the enumerator's position, counting from 0: #6 is configFile.
        SCOPED_TRACE(testing::Message() << c.folder << " holding #" << static_cast<int>(c.holds));
        scratch::Dir s;
        make(s, c.folder, c.holds);
        // Kept exactly as given, so " tapewise " must come back with its blanks: trimming serves
        // the name check and never alters the answer.
        const std::string chosen = s / c.folder;
        const std::string inside = chosen + "\\Reelkeep";
        EXPECT_EQ(libraryIn(chosen), c.inLibraryIn ? chosen : inside);
        EXPECT_EQ(newLibraryIn(chosen), c.inNewLibraryIn ? chosen : inside);
        // Nothing is created.
        EXPECT_FALSE(scratch::exists(s / std::string(c.folder) + "\\Reelkeep"));
    }
}

TEST(LibraryRules, ChosenPathsAreKeptOrJoinedLexically) {
    scratch::Dir s;
    // A root-named folder that is a file cannot be listed, which counts as having no entries.
    scratch::put(s / "Reelkeep", "a file");
    EXPECT_EQ(newLibraryIn(s / "Reelkeep"), s / "Reelkeep");
    // A trailing separator does not hide the base name, and the given text is kept.
    EXPECT_EQ(libraryIn(s.path() + "\\Tapewise\\"), s.path() + "\\Tapewise\\");
    // The separator already there is not doubled when Reelkeep is joined on.
    EXPECT_EQ(libraryIn(s.path() + "\\Matches\\"), s / "Matches\\Reelkeep");
    // A drive root's base name is a backslash, never a root name.
    EXPECT_EQ(libraryIn("Q:\\"), "Q:\\Reelkeep");
    EXPECT_EQ(newLibraryIn("Q:\\"), "Q:\\Reelkeep");
}

// Deletion needs an entry named exactly "app" and nothing else but clutter. Clutter alone or an
// empty folder is not enough, and one other name, such as video, keeps everything.
TEST(RemoveIfUnused, DeletesOnlyAPageCopyAmongClutter) {
    struct Case {
        const char *name;
        std::vector<std::string> files; // relative to the library; a trailing \ makes a folder
        bool deleted;
    };
    const Case cases[] = {
        {"app and desktop.ini", {"app\\index.html", "app\\js\\main.js", "desktop.ini"}, true},
        {"app among all clutter", {"app\\", ".DS_Store", "Thumbs.db", "._app", "._"}, true},
        {"a file named app", {"app"}, true},
        {"app and video", {"app\\index.html", "video\\"}, false},
        {"app and config.json", {"app\\index.html", "config.json"}, false},
        {"app and a clutter name in other case", {"app\\index.html", "Desktop.ini"}, false},
        {"only App", {"App\\index.html"}, false},
        {"only app.txt", {"app.txt"}, false},
        {"nothing", {}, false},
        {"only clutter", {"Thumbs.db", "._x"}, false},
        {"only a user file", {"notes.txt"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch::Dir s;
        // Made up front so that the case with no files tests an empty folder rather than a missing
        // one.
        scratch::folder(s / "lib");
        for (const std::string &file : c.files) {
            if (file.ends_with('\\')) {
                scratch::folder(s / ("lib\\" + file));
            } else {
                scratch::put(s / ("lib\\" + file), "data");
            }
        }
        removeIfUnused(s / "lib");
        EXPECT_EQ(scratch::exists(s / "lib"), !c.deleted);
        // The folder surviving is not proof enough: deleting app and leaving video would still
        // pass the check above, so each entry is looked for.
        if (!c.deleted) {
            for (const std::string &file : c.files) {
                EXPECT_TRUE(scratch::exists(s / ("lib\\" + file))) << file;
            }
        }
    }
}

TEST(RemoveIfUnused, LeavesAMissingOrUnreadableFolderAlone) {
    scratch::Dir s;
    // Beside it, a folder that would count as unused: nothing but the missing one is judged.
    scratch::put(s / "lib\\app\\index.html", "page");
    removeIfUnused(s / "lib\\missing");
    EXPECT_FALSE(scratch::exists(s / "lib\\missing"));
    EXPECT_EQ(scratch::get(s / "lib\\app\\index.html"), "page");
    // Here "app" is the path handed in, not an entry inside it. The rule judges what a folder
    // lists, and a file lists nothing, so it must survive.
    scratch::put(s / "app", "a file, not a library");
    removeIfUnused(s / "app");
    EXPECT_EQ(scratch::get(s / "app"), "a file, not a library");
}

} // namespace
