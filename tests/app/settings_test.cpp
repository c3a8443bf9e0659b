#include "app/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "platform/fs.h"
#include "platform/text.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

namespace {

constexpr std::string_view settingsPath = "Reelkeep Desktop\\settings.json";

TEST(SettingsFile, UnderAppDataLookedUpWithoutRegardToCase) {
    scratch::Dir s;
    {
        const scopedVariable appData(L"APPDATA", s / "Roaming" + "\\");
        EXPECT_EQ(settingsFile(), s / "Roaming\\Reelkeep Desktop\\settings.json");
    }
    for (const std::optional<std::string> &none :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const scopedVariable appData(L"appdata", none);
        EXPECT_EQ(settingsFile(), "");
        EXPECT_EQ(savedLibrary(), "");
    }
}

std::string arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(SavedLibrary, AcceptsAnyObjectOrNullAndNothingElse) {
    struct Case {
        const char *name;
        std::string content;
        std::string library;
    };
    const Case cases[] = {
        {"as written", "{\n  \"libraryPath\": \"D:\\\\Lib\"\n}\n", "D:\\Lib"},
        {"capitalised key", R"({"LibraryPath": "D:\\Lib"})", "D:\\Lib"},
        {"upper-case key", R"({"LIBRARYPATH": "D:\\Lib"})", "D:\\Lib"},
        {"other members ignored",
         R"({"theme": [1, {"a": null}], "libraryPath": "D:\\Lib", "n": 2})", "D:\\Lib"},
        {"escapes decoded", R"({"libraryPath": "D:\\Tom \u0026 Jerry \u00e9"})",
         "D:\\Tom & Jerry \xC3\xA9"},
        {"blanks and CRLF around", " \r\n{ \"libraryPath\" : \"D:\\\\Lib\" }\r\n\t", "D:\\Lib"},
        {"empty value", R"({"libraryPath": ""})", ""},
        {"null", "null", ""},
        {"empty object", "{}", ""},
        {"key missing", R"({"library": "D:\\Lib"})", ""},
        {"array", R"([{"libraryPath": "D:\\Lib"}])", ""},
        {"a number as the value", R"({"libraryPath": 5})", ""},
        {"an object as the value", R"({"libraryPath": {"path": "D:\\Lib"}})", ""},
        {"a second value after the object", R"({"libraryPath": "D:\\Lib"} {})", ""},
        {"trailing text", R"({"libraryPath": "D:\\Lib"}x)", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"libraryPath\": \"D:\\\\Lib\"}", ""},
        {"comment", "{\"libraryPath\": \"D:\\\\Lib\"} // saved", ""},
        {"a bare string", R"("D:\\Lib")", ""},
        {"not JSON", "D:\\Lib", ""},
        {"empty file", "", ""},
        {"cut short", R"({"libraryPath": "D:\\Li)", ""},
        {"nested 10 deep before the key",
         R"({"theme": )" + arrays(10) + R"(, "libraryPath": "D:\\Lib"})", "D:\\Lib"},
        // Decoding it would overflow the stack at every start.
        {"nested 100,000 deep before the key",
         R"({"theme": )" + arrays(100'000) + R"(, "libraryPath": "D:\\Lib"})", ""},
    };
    scratch::Dir s;
    const scopedVariable appData(L"AppData", s.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch::put(s / settingsPath, c.content);
        EXPECT_EQ(savedLibrary(), c.library);
    }
}

TEST(SavedLibrary, NoneWithoutAReadableFile) {
    scratch::Dir s;
    const scopedVariable appData(L"AppData", s.path());
    EXPECT_EQ(savedLibrary(), "");
    scratch::folder(s / settingsPath); // a folder in the file's place
    EXPECT_EQ(savedLibrary(), "");
}

TEST(RememberLibrary, WritesTheExactLayoutAndReadsBack) {
    struct Case {
        std::string library;
        std::string encoded; // the JSON string as it appears in the file
    };
    const Case cases[] = {
        {"D:\\Tom & Jerry\\Reelkeep", R"("D:\\Tom \u0026 Jerry\\Reelkeep")"},
        {"E:\\<a>\\\"quoted\"", R"("E:\\\u003ca\u003e\\\"quoted\"")"},
        {"C:\\Users\\Zo\xC3\xAB\\Videos\\Reelkeep",
         "\"C:\\\\Users\\\\Zo\xC3\xAB\\\\Videos\\\\Reelkeep\""},
        {"tab\tline\nfeed\rbell\x07\x1F", R"("tab\tline\nfeed\rbell\u0007\u001f")"},
        {"", R"("")"},
    };
    scratch::Dir s;
    const scopedVariable appData(L"AppData", s / "Roaming\\deeper");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        ASSERT_TRUE(rememberLibrary(c.library));
        EXPECT_EQ(scratch::get(s / "Roaming\\deeper\\Reelkeep Desktop\\settings.json"),
                  "{\n  \"libraryPath\": " + c.encoded + "\n}\n");
        EXPECT_EQ(savedLibrary(), c.library);
    }
}

TEST(RememberLibrary, ReplacesALongerFileCompletely) {
    scratch::Dir s;
    const scopedVariable appData(L"AppData", s.path());
    scratch::put(s / settingsPath,
                 "{\"libraryPath\": \"D:\\\\a much longer library path than the next\"}");
    ASSERT_TRUE(rememberLibrary("D:\\x"));
    EXPECT_EQ(scratch::get(s / settingsPath), "{\n  \"libraryPath\": \"D:\\\\x\"\n}\n");
}

// Whatever moment the program ends at, a crash or a power cut, the next start reads the old
// library or the new one: between any two of the saving's changes to the disk, the settings
// folder holds one of them whole, and afterwards nothing but the new settings.
TEST(RememberLibrary, NeverLeavesTheFileEmptiedOrCutShort) {
    scratch::Dir s;
    const scopedVariable appData(L"AppData", s.path());
    const std::string old = "D:\\a library path longer than the next one\\Reelkeep";
    const std::string next = "E:\\Reelkeep";
    ASSERT_TRUE(rememberLibrary(old));
    std::vector<std::string> seen;
    fs::watchChanges([&] { seen.push_back(savedLibrary()); });
    const auto remembered = rememberLibrary(next);
    fs::watchChanges({});
    ASSERT_TRUE(remembered);
    ASSERT_FALSE(seen.empty());
    for (const std::string &library : seen) {
        EXPECT_TRUE(library == old || library == next) << "read as \"" << library << "\"";
    }
    EXPECT_EQ(savedLibrary(), next);
    const auto entries = fs::readDir(s / "Reelkeep Desktop");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().name, "settings.json");
}

TEST(RememberLibrary, Failures) {
    scratch::Dir s;
    {
        const scopedVariable appData(L"AppData", std::nullopt);
        const auto remembered = rememberLibrary("D:\\Lib");
        ASSERT_FALSE(remembered);
        EXPECT_EQ(remembered.error(), "no settings folder");
    }
    scratch::put(s / "file", "not a folder");
    const scopedVariable appData(L"AppData", s / "file");
    const auto expected = fs::mkdirAll(s / "file\\Reelkeep Desktop");
    ASSERT_FALSE(expected);
    const auto remembered = rememberLibrary("D:\\Lib");
    ASSERT_FALSE(remembered);
    EXPECT_EQ(remembered.error(), expected.error().text());
}

// Another window saving the settings while this one is in the middle of it: each writes its own
// temporary file, so neither empties the other's, and the last to finish is what stays.
TEST(RememberLibrary, TwoWritersAtOnceEachPlaceTheirOwn) {
    scratch::Dir s;
    const scopedVariable appData(L"AppData", s / "Roaming");
    bool otherWrote = false;
    fs::watchData({.wrote = [&](const std::string &, std::int64_t, std::size_t) {
        if (!std::exchange(otherWrote, true)) {
            EXPECT_TRUE(rememberLibrary("D:\\Other"));
        }
    }});
    const auto mine = rememberLibrary("C:\\Mine");
    fs::watchData({});
    ASSERT_TRUE(otherWrote);
    EXPECT_TRUE(mine) << mine.error();
    EXPECT_EQ(savedLibrary(), "C:\\Mine");
}

} // namespace
