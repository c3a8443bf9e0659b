#include "app/page_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <windows.h>

#include "platform/fs.h"
#include "platform/text.h"
#include "support/locked_file.h"
#include "support/scratch.h"

namespace {

std::filesystem::file_time_type modified(const std::string &path) {
    return std::filesystem::last_write_time(scratch::native(path));
}

// Moves a file's modification time a year back, so that a rewrite cannot go unnoticed.
void age(const std::string &path) {
    std::filesystem::last_write_time(scratch::native(path),
                                     modified(path) - std::chrono::hours(24 * 365));
}

TEST(InstallPage, CopiesTopLevelFilesIntoANewLibrary) {
    scratch::Dir s;
    scratch::put(s / "src\\index.html", "<html>");
    scratch::put(s / "src\\style.css", std::string("a\0b\r\n", 5));
    scratch::put(s / "src\\empty.txt", "");
    scratch::put(s / "src\\.keep", "hidden");
    scratch::put(s / "src\\img\\logo.png", "png");
    ASSERT_TRUE(installPage(s / "src", s / "drive\\lib"));

    EXPECT_EQ(scratch::get(s / "drive\\lib\\app\\index.html"), "<html>");
    EXPECT_EQ(scratch::get(s / "drive\\lib\\app\\style.css"), std::string("a\0b\r\n", 5));
    EXPECT_EQ(scratch::get(s / "drive\\lib\\app\\empty.txt"), "");
    // Sub-folders and dot-files stay behind, and no temporary file is left.
    EXPECT_FALSE(scratch::exists(s / "drive\\lib\\app\\.keep"));
    EXPECT_FALSE(scratch::exists(s / "drive\\lib\\app\\img"));
    EXPECT_FALSE(scratch::exists(s / "drive\\lib\\app\\index.html.tmp"));
}

TEST(InstallPage, RewritesOnlyFilesWhoseBytesDiffer) {
    scratch::Dir s;
    scratch::put(s / "src\\index.html", "<html>v2");
    scratch::put(s / "src\\main.js", "run(2)");
    scratch::put(s / "src\\shorter.js", "ab");
    scratch::put(s / "lib\\app\\index.html", "<html>v2");          // equal
    scratch::put(s / "lib\\app\\main.js", "run(1)");               // same length, one byte differs
    scratch::put(s / "lib\\app\\shorter.js", "abc");               // a prefix of the old file
    scratch::put(s / "lib\\app\\old.js", "from a release before"); // only in the library
    scratch::put(s / "lib\\app\\fonts\\a.woff", "font");
    scratch::put(s / "lib\\app\\main.js.tmp", "left by an earlier failed sync");
    for (const char *file : {"index.html", "main.js", "shorter.js"}) {
        age(s / (std::string("lib\\app\\") + file));
    }
    const auto untouched = modified(s / "lib\\app\\index.html");
    const auto stale = modified(s / "lib\\app\\main.js");

    ASSERT_TRUE(installPage(s / "src", s / "lib"));

    EXPECT_EQ(modified(s / "lib\\app\\index.html"), untouched);
    EXPECT_EQ(scratch::get(s / "lib\\app\\main.js"), "run(2)");
    EXPECT_NE(modified(s / "lib\\app\\main.js"), stale);
    EXPECT_EQ(scratch::get(s / "lib\\app\\shorter.js"), "ab");
    // Nothing is ever deleted.
    EXPECT_EQ(scratch::get(s / "lib\\app\\old.js"), "from a release before");
    EXPECT_EQ(scratch::get(s / "lib\\app\\fonts\\a.woff"), "font");
    EXPECT_FALSE(scratch::exists(s / "lib\\app\\main.js.tmp"));
}

TEST(InstallPage, AnUnreadableSourceFileStopsTheSyncThere) {
    scratch::Dir s;
    scratch::put(s / "src\\a.html", "first");
    scratch::put(s / "src\\b.js", "second");
    scratch::put(s / "src\\c.css", "third");
    const lockedFile lock(s / "src\\b.js");
    ASSERT_TRUE(lock.held());
    const auto expected = fs::readFile(s / "src\\b.js");
    ASSERT_FALSE(expected);

    const auto synced = installPage(s / "src", s / "lib");
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error(), expected.error().text());
    EXPECT_EQ(scratch::get(s / "lib\\app\\a.html"), "first");
    EXPECT_FALSE(scratch::exists(s / "lib\\app\\b.js"));
    EXPECT_FALSE(scratch::exists(s / "lib\\app\\c.css"));
}

// The sync's error text, or "" when it succeeded.
std::string errorOf(const std::expected<void, std::string> &synced) {
    return synced ? "" : synced.error();
}

TEST(InstallPage, FileSystemErrorsPassThrough) {
    scratch::Dir s;
    scratch::put(s / "src\\index.html", "<html>");
    scratch::put(s / "file", "not a folder");

    const auto noFolder = fs::mkdirAll(s / "file\\lib\\app");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(errorOf(installPage(s / "src", s / "file\\lib")), noFolder.error().text());

    const auto noSource = fs::readDir(s / "nothing");
    ASSERT_FALSE(noSource);
    EXPECT_EQ(errorOf(installPage(s / "nothing", s / "lib")), noSource.error().text());
}

} // namespace
