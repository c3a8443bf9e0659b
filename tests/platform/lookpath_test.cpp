/*
 * Checks how a PATH list becomes folders and how a program is found in them. The list cases are
 * plain strings, while the find tests lay out scratch folders and set PATH for a limited scope.
 */
#include "platform/lookpath.h"
#include "platform/text.h"

#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct FoldersCase {
    const char *name;
    std::string list;
    std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so output names the case instead of
// dumping the struct.
void PrintTo(const FoldersCase &c, std::ostream *out) {
    *out << c.name;
}

class LookpathFolders : public testing::TestWithParam<FoldersCase> {};

TEST_P(LookpathFolders, KeepsAbsoluteFoldersInOrder) {
    EXPECT_EQ(lookpath::folders(GetParam().list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookpathFolders,
    testing::Values(FoldersCase{"empty", "", {}},
                    FoldersCase{"plain",
                                "C:\\Windows\\system32;C:\\Windows",
                                {"C:\\Windows\\system32", "C:\\Windows"}},
                    FoldersCase{"relativeAndEmptyDropped",
                                ".;;bin;..\\tools;C:relative;\\rooted;C:\\a;",
                                {"C:\\a"}},
                    FoldersCase{"quotesDropped",
                                "\"C:\\Program Files\\x\";\"C:\\semi;colon\";C:\\\"half\"quoted",
                                {"C:\\Program Files\\x", "C:\\semi;colon", "C:\\halfquoted"}},
                    FoldersCase{"otherAbsoluteForms",
                                "D:/forward;\\\\nas\\share\\bin;\\\\?\\C:\\long",
                                {"D:/forward", "\\\\nas\\share\\bin", "\\\\?\\C:\\long"}}),
    [](const testing::TestParamInfo<FoldersCase> &info) { return std::string(info.param.name); });

TEST(LookpathFind, FirstFileWinsAndFoldersOfThatNameDoNot) {
    scratch::Dir dir;
    scratch::folder(dir / "a\\tool.exe");
    scratch::put(dir / "b\\tool.exe", "b");
    scratch::put(dir / "c\\tool.exe", "c");
    // The first entry holds a folder called tool.exe, which must be passed over; b then wins over
    // c by order. The backslash after b must not show up doubled in the result.
    scopedVariable path(L"PATH", (dir / "a") + ";" + (dir / "b") + "\\;" + (dir / "c"));
    EXPECT_EQ(lookpath::find("tool.exe"), dir / "b\\tool.exe");
    EXPECT_EQ(lookpath::find("other.exe"), "");
}

TEST(LookpathFind, NeverTheCurrentFolder) {
    scratch::Dir dir;
    // The file does exist in the current folder, so honouring "." or the empty entry would find
    // it.
    scratch::put(dir / "tool.exe", "here");
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(scratch::native(dir.path()));
    {
        scopedVariable path(L"PATH", ".;;tool.exe");
        EXPECT_EQ(lookpath::find("tool.exe"), "");
    }
    // The current folder belongs to the whole process, so later tests would otherwise run in this
    // one.
    std::filesystem::current_path(old);
}

} // namespace
