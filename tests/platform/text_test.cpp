#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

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

// Text in UTF-8 and the UTF-16 units both decoders give for it, each invalid byte replaced.
struct Utf8Case {
    const char *name;
    std::string_view utf8;
    std::vector<wchar_t> units;
};

void PrintTo(const Utf8Case &c, std::ostream *out) {
    *out << c.name;
}

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, WidenAndUtf16zReplaceEachInvalidByte) {
    const std::vector<wchar_t> &units = GetParam().units;
    EXPECT_EQ(text::widen(GetParam().utf8), std::wstring(units.begin(), units.end()));
    // utf16z ends with exactly one zero.
    std::vector<wchar_t> terminated = units;
    terminated.push_back(L'\0');
    EXPECT_EQ(text::utf16z(GetParam().utf8), terminated);
}

constexpr wchar_t bad = 0xFFFD;

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(Utf8Case{"empty", ""sv, {}},
                    Utf8Case{"ascii", "a:\\b"sv, {L'a', L':', L'\\', L'b'}},
                    Utf8Case{"embeddedNul", "a\0b"sv, {L'a', 0, L'b'}},
                    Utf8Case{"embeddedNulsKept", "a\0\0b"sv, {L'a', 0, 0, L'b'}},
                    Utf8Case{"twoByte", "\xC3\xA9"sv, {0xE9}},
                    Utf8Case{"twoByteInAWord", "Caf\xC3\xA9"sv, {L'C', L'a', L'f', 0xE9}},
                    Utf8Case{"threeByte", "\xE2\x82\xAC"sv, {0x20AC}},
                    Utf8Case{"surrogatePair", "\xF0\x9F\x98\x80"sv, {0xD83D, 0xDE00}},
                    Utf8Case{"anotherSurrogatePair", "\xF0\x9F\x8E\xA5"sv, {0xD83C, 0xDFA5}},
                    Utf8Case{"invalidByte",
                             "a\xFF"
                             "b"sv,
                             {L'a', bad, L'b'}},
                    Utf8Case{"loneContinuation", "\x80x"sv, {bad, L'x'}},
                    Utf8Case{"cutShort", "\xE2\x82"sv, {bad, bad}},
                    Utf8Case{"truncatedInside", "\xE2\x82x"sv, {bad, bad, L'x'}},
                    Utf8Case{"truncatedAtEnd", "a\xF0\x9F\x98"sv, {L'a', bad, bad, bad}},
                    Utf8Case{"overlong", "\xC0\xAF"sv, {bad, bad}},
                    Utf8Case{"encodedSurrogate", "\xED\xA0\x80"sv, {bad, bad, bad}},
                    Utf8Case{"aboveUnicode", "\xF4\x90\x80\x80"sv, {bad, bad, bad, bad}},
                    Utf8Case{"badContinuationKeepsNext", "\xE2(\xA1"sv, {bad, L'(', bad}}),
    [](const testing::TestParamInfo<Utf8Case> &info) { return std::string(info.param.name); });

} // namespace
