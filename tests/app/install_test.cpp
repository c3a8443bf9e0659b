/*
 * Checks how locate chooses between the pocket and studio layouts, which library it settles on and
 * what it writes to disk. Each test builds a small folder tree in a scratch directory, passes
 * locate the executable's folder, the profile, the home library and the saved library in that
 * order, then compares the result and the files left behind. An empty string stands for a library
 * that is not given.
 */
#include "app/install.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/scratch.h"

namespace {

// Compared in full with locate's error, so a change to the wording there must be made here too.
constexpr std::string_view noPage =
    "Couldn't find app\\index.html next to Reelkeep.exe. Keep Reelkeep.exe inside the Reelkeep "
    "folder on the drive.";

// An installed layout: the page files and the tool folder under exe\resources.
void installStudio(const scratch::Dir &s) {
    scratch::put(s / "exe\\resources\\app\\index.html", "<html>");
    // A second file beside the index, so that the library tests can tell a copy of the whole page
    // from a copy of index.html alone.
    scratch::put(s / "exe\\resources\\app\\main.js", "run()");
    scratch::folder(s / "exe\\resources\\bin");
}

TEST(Locate, PocketWhenTheExecutableSitsBesideAppIndex) {
    struct Case {
        const char *name;
        bool asFolder; // app\index.html is a folder: any readable status counts
        bool studioToo;
    };
    const Case cases[] = {
        {"plain", false, false},
        {"beats an installed layout", false, true},
        {"index is a folder", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one layout's files cannot decide the next case's result.
        scratch::Dir s;
        if (c.asFolder) {
            scratch::folder(s / "exe\\app\\index.html");
        } else {
            scratch::put(s / "exe\\app\\index.html", "<html>");
        }
        if (c.studioToo) {
            installStudio(s);
        }
        // Both libraries are named although neither exists, so that creating one by mistake would
        // show in the checks below.
        auto found = locate(s / "exe", s / "profile", s / "home", s / "saved");
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->Root, s / "exe");
        EXPECT_EQ(editionName(found->Edition), "pocket");
        // Empty even in the case where a studio layout with its own tool folder lies beside the
        // page.
        EXPECT_EQ(found->ToolsDir, "");
        EXPECT_EQ(found->Inside, "");
        // The other inputs are not looked at, so nothing is created for them.
        EXPECT_FALSE(scratch::exists(s / "home"));
        EXPECT_FALSE(scratch::exists(s / "saved"));
        EXPECT_FALSE(scratch::exists(s / "profile"));
    }
}

TEST(Locate, StudioPicksItsLibraryAndFillsIt) {
    struct Case {
        const char *name;
        bool home, saved;
        std::string_view library; // relative to the scratch folder
    };
    // The rows fix the order of choice: home, then saved, then the folder under the profile.
    const Case cases[] = {
        {"home beats the saved library", true, true, "home"},
        {"home alone", true, false, "home"},
        {"saved library", false, true, "saved"},
        {"default under the profile", false, false, "profile\\Videos\\Reelkeep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch::Dir s;
        installStudio(s);
        const std::string home = c.home ? s / "home" : "";
        const std::string saved = c.saved ? s / "saved" : "";
        auto found = locate(s / "exe", s / "profile", home, saved);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->Root, s / c.library);
        EXPECT_EQ(editionName(found->Edition), "studio");
        EXPECT_EQ(found->ToolsDir, s / "exe\\resources\\bin");
        // Inside is the page folder the installation came with, not the copy made in the library.
        EXPECT_EQ(found->Inside, s / "exe\\resources\\app");
        // The library did not exist: it is created and its page copy filled.
        const std::string app = s / (std::string(c.library) + "\\app");
        EXPECT_EQ(scratch::get(app + "\\index.html"), "<html>");
        EXPECT_EQ(scratch::get(app + "\\main.js"), "run()");
    }
}

TEST(Locate, JoinedPathsAreCleanedButGivenLibrariesAreNot) {
    scratch::Dir s;
    installStudio(s);
    // The library really lies at lib, but Root must return this spelling unchanged, with its ".."
    // and closing backslash. The profile can be empty below because home is given.
    const std::string home = s.path() + "\\x\\..\\lib\\";
    // The slash operator binds before the plus, so the odd tail is appended as plain text after
    // the scratch path is joined.
    auto found = locate(s / "exe" + "\\.\\", "", home, "");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->Root, home);
    EXPECT_EQ(found->ToolsDir, s / "exe\\resources\\bin");
    EXPECT_EQ(found->Inside, s / "exe\\resources\\app");
    EXPECT_TRUE(scratch::exists(s / "lib\\app\\index.html"));

    // With no library given, the default is joined to the profile, and its doubled backslash must
    // not survive in Root.
    found = locate(s / "exe", s / "profile" + "\\\\", "", "");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->Root, s / "profile\\Videos\\Reelkeep");
}

TEST(Locate, NoPageAnywhereCreatesNothing) {
    scratch::Dir s;
    scratch::put(s / "exe\\Reelkeep.exe", "");
    scratch::folder(s / "exe\\resources\\app"); // without index.html
    // A home library is named so that the last check can show the page is looked for before any
    // library is created.
    auto found = locate(s / "exe", s / "profile", s / "home", "");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), noPage);
    EXPECT_FALSE(scratch::exists(s / "home"));
}

TEST(Locate, AFailedSyncIsTheError) {
    scratch::Dir s;
    installStudio(s);
    scratch::put(s / "home", "a file where the library should be");
    const std::string app = s / "home\\app";
    // Fails because home is a file. Making the same call here first captures the system's own
    // error text, which locate must pass on unchanged, instead of fixing a wording in the test.
    const auto expected = fs::mkdirAll(app);
    ASSERT_FALSE(expected);
    auto found = locate(s / "exe", s / "profile", s / "home", "");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), expected.error().text());
}

} // namespace
