#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(Text, WidenReplacesEachInvalidByte) {
    const struct {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"Caf\xC3\xA9", L"Caf\u00E9"},
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
        {"\xE2\x82", L"\uFFFD\uFFFD"},           // cut short
        {"\xC0\xAF", L"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xF0\x9F\x8E\xA5", L"\U0001F3A5"},
        {"a\0b"s, L"a\0b"s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text::widen(c.in), c.out);
    }
}

TEST(Text, NarrowRoundTripsAndReplacesLoneSurrogates) {
    EXPECT_EQ(text::narrow(L"Caf\u00E9 \U0001F3A5"), "Caf\xC3\xA9 \xF0\x9F\x8E\xA5");
    EXPECT_EQ(text::narrow(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xEF\xBF\xBD"
                                                                       "b");
}

TEST(Text, WidenNoNulRefusesNul) {
    EXPECT_FALSE(text::widenNoNul("a\0b"s));
    EXPECT_EQ(text::widenNoNul("ab"), L"ab");
}

TEST(Text, FormatFillsOnlyPercentS) {
    EXPECT_EQ(text::format("%s not found", {"100%.xml"}), "100%.xml not found");
    EXPECT_EQ(text::format("unknown operation %s", {""}), "unknown operation ");
    EXPECT_EQ(text::format("bad data", {}), "bad data");
    EXPECT_EQ(text::format("%s and %s", {"%s", "b"}), "%s and b");
}

struct Utf16zCase {
    const char *name;
    std::string_view utf8;
    std::vector<wchar_t> units; // without the final 0, which every case must end with
};

void PrintTo(const Utf16zCase &c, std::ostream *out) {
    *out << c.name;
}

class Utf16z : public testing::TestWithParam<Utf16zCase> {};

TEST_P(Utf16z, ConvertsAndEndsWithOneZero) {
    std::vector<wchar_t> expected = GetParam().units;
    expected.push_back(L'\0');
    EXPECT_EQ(text::utf16z(GetParam().utf8), expected);
}

constexpr wchar_t bad = 0xFFFD;

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16z,
    testing::Values(Utf16zCase{"empty", ""sv, {}},
                    Utf16zCase{"ascii", "a:\\b"sv, {L'a', L':', L'\\', L'b'}},
                    Utf16zCase{"embeddedNulsKept", "a\0\0b"sv, {L'a', 0, 0, L'b'}},
                    Utf16zCase{"twoByte", "\xC3\xA9"sv, {0xE9}},
                    Utf16zCase{"threeByte", "\xE2\x82\xAC"sv, {0x20AC}},
                    Utf16zCase{"surrogatePair", "\xF0\x9F\x98\x80"sv, {0xD83D, 0xDE00}},
                    Utf16zCase{"invalidByte",
                               "a\xFF"
                               "b"sv,
                               {L'a', bad, L'b'}},
                    Utf16zCase{"loneContinuation", "\x80x"sv, {bad, L'x'}},
                    Utf16zCase{"truncatedInside", "\xE2\x82x"sv, {bad, bad, L'x'}},
                    Utf16zCase{"truncatedAtEnd", "a\xF0\x9F\x98"sv, {L'a', bad, bad, bad}},
                    Utf16zCase{"overlong", "\xC0\xAF"sv, {bad, bad}},
                    Utf16zCase{"encodedSurrogate", "\xED\xA0\x80"sv, {bad, bad, bad}},
                    Utf16zCase{"aboveUnicode", "\xF4\x90\x80\x80"sv, {bad, bad, bad, bad}},
                    Utf16zCase{"badContinuationKeepsNext", "\xE2(\xA1"sv, {bad, L'(', bad}}),
    [](const testing::TestParamInfo<Utf16zCase> &info) { return std::string(info.param.name); });

} // namespace
