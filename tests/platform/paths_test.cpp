/*
 * Pins down the path functions with tables of input and expected output: cleaning, joining, taking
 * apart, comparing, and cutting a PATH-style list. The paths are plain strings, and nothing here
 * creates them on disk. Expected paths use backslashes even where the input has forward slashes.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char *in;
    const char *out;
};

// A ".." cannot climb above the root of a drive or share, so C:\a\..\..\..\b ends as C:\b. A
// relative path keeps the steps it cannot resolve: a\..\..\b becomes ..\b. Names that merely begin
// with dots, such as ..notes, are left alone.
TEST(Paths, Clean) {
    const Case cases[] = {
        {"C:\\Users\\ann\\Reelkeep", "C:\\Users\\ann\\Reelkeep"},
        {"C:/Users//ann/./Reelkeep/", "C:\\Users\\ann\\Reelkeep"},
        {"C:\\a\\..\\..\\..\\b", "C:\\b"},
        {"C:\\", "C:\\"},
        {"C:\\..", "C:\\"},
        {"c:", "c:."},
        {"E:\\x\\..\\", "E:\\"},
        {"\\\\server\\share\\lib\\..", "\\\\server\\share\\"},
        {"//server/share/lib", "\\\\server\\share\\lib"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"a\\..\\..\\b", "..\\b"},
        {"", "."},
        {"C:\\x\\..notes\\...", "C:\\x\\..notes\\..."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(paths::clean(c.in), c.out) << c.in;
    }
}

TEST(Paths, JoinLeavesOutEmptyElements) {
    EXPECT_EQ(paths::join({"C:\\lib", "", "tools", "bin", "ffmpeg.exe"}),
              "C:\\lib\\tools\\bin\\ffmpeg.exe");
    EXPECT_EQ(paths::join({"E:\\", "Reelkeep"}), "E:\\Reelkeep");
    // Nothing but empty elements joins to an empty string, whereas clean turns an empty path into
    // ".".
    EXPECT_EQ(paths::join({"", ""}), "");
}

TEST(Paths, BaseDirExt) {
    const struct {
        const char *path, *base, *dir, *ext;
    } cases[] = {
        {"D:\\Match Videos\\Reelkeep", "Reelkeep", "D:\\Match Videos", ""},
        {"D:\\Match Videos\\Reelkeep\\\\", "Reelkeep", "D:\\Match Videos\\Reelkeep", ""},
        {"E:\\", "\\", "E:\\", ""},
        {"\\\\server\\share", "\\", "\\\\server\\share", ""},
        {"\\\\server\\share\\lib", "lib", "\\\\server\\share\\", ""},
        {"D:\\clips\\final.tar.mp4", "final.tar.mp4", "D:\\clips", ".mp4"},
        {"D:\\clips.d\\Match", "Match", "D:\\clips.d", ""},
    };
    // base ignores trailing separators but dir does not: with two backslashes after Reelkeep, base
    // is still Reelkeep while dir is that whole folder. A root has no name, so its base is a lone
    // backslash. ext looks only at the last element, so the dot in clips.d does not count.
    for (const auto &c : cases) {
        EXPECT_EQ(paths::base(c.path), c.base) << c.path;
        EXPECT_EQ(paths::dir(c.path), c.dir) << c.path;
        EXPECT_EQ(paths::ext(c.path), c.ext) << c.path;
    }
}

TEST(Paths, IsAbs) {
    for (const char *p : {"C:\\x", "C:/x", "c:\\", "\\\\server\\share", "//x"}) {
        EXPECT_TRUE(paths::isAbs(p)) << p;
    }
    // C:x depends on the current folder of drive C and \x on the current drive, so neither is
    // absolute.
    for (const char *p : {"C:x", "C:", "\\x", "/x", "clips\\a.mp4", "-i", ""}) {
        EXPECT_FALSE(paths::isAbs(p)) << p;
    }
}

TEST(Paths, WithinComparesWholeElementsIgnoringCase) {
    const struct {
        const char *folder, *candidate;
        const char *below; // the candidate's own elements below the folder; null when outside
    } cases[] = {
        {"C:\\Users\\user\\Videos\\Reelkeep", "C:\\Users\\user\\Videos\\Reelkeep", ""},
        {"C:\\Users\\user\\Videos\\Reelkeep", "c:\\users\\USER\\videos\\reelkeep\\X/Y\\", "X\\Y"},
        {"C:\\Users\\user\\Videos\\Reelkeep", "C:\\Users\\user\\Videos\\Reelkeep2\\x", nullptr},
        {"C:\\Users\\user\\Videos\\Reelkeep", "C:\\Users\\user\\Videos", nullptr},
        {"C:\\Users\\user\\Videos\\Reelkeep", "D:\\Users\\user\\Videos\\Reelkeep", nullptr},
        {"D:\\Équipe", "d:\\équipe\\x", "x"},
        {"E:\\", "E:\\anything\\below", "anything\\below"},
        {"E:\\", "F:\\", nullptr},
        {"\\\\server\\share\\lib", "\\\\SERVER\\Share\\lib\\a", "a"},
        {"\\\\server\\share\\lib", "\\\\server\\other\\lib\\a", nullptr},
    };
    // Both functions must agree: below has a value exactly where within is true, and that value is
    // empty when the candidate is the folder itself. The value keeps the candidate's own letter
    // case, as in X\Y. The accented case shows that ignoring case is not limited to ASCII.
    for (const auto &c : cases) {
        EXPECT_EQ(paths::within(c.folder, c.candidate), c.below != nullptr)
            << c.folder << " / " << c.candidate;
        // The test is on the pointer, not on the text, so "" still expects a value and only null
        // expects none.
        EXPECT_EQ(paths::below(c.folder, c.candidate),
                  c.below ? std::optional<std::string>(c.below) : std::nullopt)
            << c.folder << " / " << c.candidate;
    }
}

// Windows reads a path once more as it opens it; only a path inside in both forms is inside.
TEST(Paths, WithinAsOpenedAlsoAsksWhatWindowsOpens) {
    const std::string library = "C:\\Users\\user\\Videos\\Reelkeep";
    const struct {
        std::string candidate;
        bool inside;
    } cases[] = {
        {library, true},
        {library + "\\app\\index.html", true},
        // Trailing dots and blanks go, and what remains here is still inside.
        {library + "\\a.. ", true},
        {library + "\\x\\.. .", true},
        {library + "\\x.\\y.html", true},
        // "..." is a name as written; Wine opens it as ".." (Windows keeps the name).
        {library + "\\...\\x.html", false},
        {library + "\\app\\...\\...\\x.html", false},
        // Device names are opened as devices.
        {library + "\\con", false},
        {library + "\\video\\NUL.mp4", false},
        // Outside as written.
        {library + "2\\x.html", false},
        {library + "\\..\\x.html", false},
    };
    // The candidate made by adding "2" to the library's text is the sibling folder Reelkeep2,
    // which shares the library's prefix without being inside it.
    for (const auto &c : cases) {
        EXPECT_EQ(paths::withinAsOpened(library, c.candidate), c.inside) << c.candidate;
    }
}

TEST(Paths, SamePath) {
    EXPECT_TRUE(paths::samePath("D:\\Reelkeep\\", "d:\\reelkeep"));
    EXPECT_TRUE(paths::samePath("D:\\a\\..\\Reelkeep", "D:\\Reelkeep"));
    // A folder below is not the same path, even when it repeats the name.
    EXPECT_FALSE(paths::samePath("D:\\Reelkeep", "D:\\Reelkeep\\Reelkeep"));
}

// Quotes enclose semicolons and disappear; an unclosed quote runs to the end; empty entries
// keep their place, so a caller sees where they were.
TEST(Paths, SplitListCutsAtSemicolonsOutsideQuotes) {
    using list = std::vector<std::string>;
    EXPECT_EQ(paths::splitList(""), list{""});
    // Three semicolons outside quotes give four entries, the last one empty. By the same count, an
    // empty list gives one empty entry rather than none.
    EXPECT_EQ(paths::splitList("C:\\a;;C:\\b;"), (list{"C:\\a", "", "C:\\b", ""}));
    EXPECT_EQ(paths::splitList("\"C:\\x;y\";C:\\z"), (list{"C:\\x;y", "C:\\z"}));
    // A quotation mark may also open in the middle of an entry.
    EXPECT_EQ(paths::splitList("C:\\\"a;b"), list{"C:\\a;b"});
}

} // namespace
