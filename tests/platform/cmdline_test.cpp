/*
 * Round-trips argument lists through cmdline::build and Windows' own CommandLineToArgvW, so the
 * quoting is judged by what a parser recovers from it. The other tests pin exact output: quote
 * leaves plain arguments bare, while enclose puts quotation marks around every text. Strings are
 * widened for the Windows call and narrowed again before they are compared.
 */
#include "platform/cmdline.h"
#include "platform/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// What a child's own parser makes of the command line we would hand to CreateProcessW.
std::vector<std::string> parse(const std::string &line) {
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(text::widen(line).c_str(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(text::narrow(argv[i]));
    }
    // The pointer array and its strings are one allocation, so a single LocalFree releases both,
    // once the strings have been copied out.
    LocalFree(argv);
    return out;
}

struct RoundTrip {
    const char *name;
    std::string program;
    std::vector<std::string> arguments;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const RoundTrip &c, std::ostream *out) {
    *out << c.name;
}

class CmdlineRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CmdlineRoundTrip, ParserSeesEveryArgumentUnchanged) {
    const RoundTrip &c = GetParam();
    // The parser returns the program as element 0, so it leads the expected list.
    std::vector<std::string> expected{c.program};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    const std::string line = cmdline::build(c.program, c.arguments);
    EXPECT_EQ(parse(line), expected) << "command line: " << line;
}

// The lambda turns each name into the test's suffix, so names must be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdlineRoundTrip,
    testing::Values(
        RoundTrip{"plain", "C:\\tools\\ffmpeg.exe", {"-i", "clip.mp4", "-y", "out.mp4"}},
        RoundTrip{"programWithBlanks", "C:\\Program Files\\Reelkeep\\ffprobe.exe", {"-v"}},
        RoundTrip{"noArguments", "C:\\Program Files\\a.exe", {}},
        RoundTrip{"blanksAndTabs", "a.exe", {"two words", "tab\there", " lead", "trail "}},
        RoundTrip{"emptyTexts", "a.exe", {"", "x", "", ""}},
        RoundTrip{"quotationMarks", "a.exe", {"\"", "say \"hi\"", "a\"b", "\"\""}},
        RoundTrip{"backslashesBeforeQuotes", "a.exe", {"a\\\"b", "a\\\\\"b", "\\\"", "x \\\" y"}},
        RoundTrip{"backslashesAtTheEnd",
                  "a.exe",
                  {"C:\\dir with blank\\", "C:\\two\\\\", "\\", "\\\\", "end \\\\\\"}},
        RoundTrip{"backslashesElsewhereStayLiteral", "a.exe", {"C:\\a\\b c\\d", "\\\\server\\s"}},
        RoundTrip{"filterExpression",
                  "a.exe",
                  {"-vf", "drawtext=text='It\\'s 1:0':fontfile=C\\:/Windows/Fonts/arial.ttf"}},
        RoundTrip{"nonAscii", "C:\\Vidéos\\a.exe", {"Spiel Ü 2024.mp4", "ゴール \"1\""}},
        RoundTrip{"newlinesAndVerticalTabs", "a.exe", {"line\nbreak", "v\vtab"}}),
    [](const testing::TestParamInfo<RoundTrip> &info) { return std::string(info.param.name); });

TEST(CmdlineQuote, LeavesPlainArgumentsAlone) {
    for (const char *plain : {"-i", "C:\\a\\b.mp4", "a\\", "x=1:y=2"}) {
        EXPECT_EQ(cmdline::quote(plain), plain);
    }
}

TEST(CmdlineQuote, QuotesWhatWouldOtherwiseSplitOrVanish) {
    EXPECT_EQ(cmdline::quote(""), "\"\"");
    EXPECT_EQ(cmdline::quote("a b"), "\"a b\"");
    EXPECT_EQ(cmdline::quote("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(cmdline::quote("C:\\a b\\"), "\"C:\\a b\\\\\"");
}

// Explorer splits at commas and equals signs too, so the path it selects is always quoted.
TEST(CmdlineEnclose, QuotesEveryTextAndTheParserSeesItUnchanged) {
    const struct {
        const char *text;
        const char *enclosed;
    } cases[] = {
        {"D:\\Reelkeep\\video\\U12,final.mp4", R"("D:\Reelkeep\video\U12,final.mp4")"},
        {"D:\\Reelkeep\\a=b.mp4", R"("D:\Reelkeep\a=b.mp4")"},
        {"D:\\Reel keep\\match 1.mp4", R"("D:\Reel keep\match 1.mp4")"},
        {"D:\\Reelkeep\\say \"hi\".mp4", R"("D:\Reelkeep\say \"hi\".mp4")"},
        {"D:\\Reelkeep\\plain.mp4", R"("D:\Reelkeep\plain.mp4")"},
        {"E:\\", R"("E:\\")"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cmdline::enclose(c.text), c.enclosed);
        // A program name comes first because the parser reads the first token by other rules, in
        // which a backslash does not escape a quotation mark.
        EXPECT_EQ(parse("x.exe " + cmdline::enclose(c.text)),
                  (std::vector<std::string>{"x.exe", c.text}));
    }
}

} // namespace
