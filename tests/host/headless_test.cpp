#include "host/detail/headless.h"
#include "host/headless.h"

#include <gtest/gtest.h>

namespace {

using lineKind = headless::inputLine::lineKind;

TEST(ParseInput, TellsTheLinesApartAndNumbersOnlyCalls) {
    const struct {
        const char *line;
        lineKind kind;
        int call;          // the number a call line gets
        const char *value; // the value carried, as JSON
    } lines[] = {
        {R"({"call":[{"op":"root"}]})", lineKind::call, 1, R"([{"op":"root"}])"},
        {R"({"answer":"retry"})", lineKind::answer, 0, R"("retry")"},
        {R"({"call":[]})", lineKind::call, 2, "[]"},
        {"not json", lineKind::invalid, 0, "null"},
        {R"({"answer":null})", lineKind::answer, 0, "null"},
        {R"({"call":[1,2]})", lineKind::call, 3, "[1,2]"},
        {R"({"close":true})", lineKind::close, 0, "null"},
    };
    int calls = 0;
    for (const auto &l : lines) {
        const headless::inputLine input = headless::parseInput(l.line, calls);
        EXPECT_EQ(input.kind, l.kind) << l.line;
        EXPECT_EQ(input.call, l.call) << l.line;
        EXPECT_EQ(input.value.dump(), l.value) << l.line;
    }
    EXPECT_EQ(calls, 3);
}

TEST(ParseInput, RefusesEverythingElseWithAReason) {
    for (const char *line :
         {"", "[1]", "{}", "42", R"({"close":false})", R"({"close":"yes"})", R"({"call":5})",
          R"({"call":{"op":"root"}})", R"({"call":[],"close":true})", R"({"ask":"x"})",
          "{\"answer\":\"\xff\"}", R"({"call":[]} trailing)"}) {
        int calls = 0;
        const headless::inputLine input = headless::parseInput(line, calls);
        EXPECT_EQ(input.kind, lineKind::invalid) << line;
        EXPECT_FALSE(input.problem.empty()) << line;
        EXPECT_EQ(calls, 0) << line;
    }
}

TEST(ParseInput, RefusesALineNestedDeeperThanTheLimitNamingIt) {
    const auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const struct {
        std::string line;
        bool ok;
    } lines[] = {
        {R"({"call":[{"op":"x","deep":)" + arrays(10) + "}]}", true},
        {R"({"answer":)" + arrays(10) + "}", true},
        {R"({"call":[{"op":"x","deep":)" + arrays(100'000) + "}]}", false},
        {R"({"call":)" + arrays(100'000) + "}", false},
        {R"({"answer":)" + arrays(100'000) + "}", false},
    };
    int calls = 0;
    for (const auto &l : lines) {
        const headless::inputLine input = headless::parseInput(l.line, calls);
        EXPECT_EQ(input.kind != lineKind::invalid, l.ok) << l.line.substr(0, 40);
        EXPECT_EQ(input.problem, l.ok ? "" : "JSON nested deeper than 256 levels")
            << l.line.substr(0, 40);
    }
    EXPECT_EQ(calls, 1);
}

TEST(ReplyLine, CarriesTheEncodedValueOrTheErrorText) {
    EXPECT_EQ(headless::replyLine(3, {true, R"({"a":1,"b":"x"})"}),
              R"({"event":"reply","call":3,"value":{"a":1,"b":"x"}})");
    EXPECT_EQ(headless::replyLine(4, {true, "null"}), R"({"event":"reply","call":4,"value":null})");
    EXPECT_EQ(headless::replyLine(5, {false, "Error: unknown operation "}),
              R"({"event":"reply","call":5,"error":"Error: unknown operation "})");
    EXPECT_EQ(headless::replyLine(6, {false, "read C:\\x\xff: failed"}),
              "{\"event\":\"reply\",\"call\":6,\"error\":\"read C:\\\\x\xEF\xBF\xBD: failed\"}");
}

TEST(EventLine, KeepsTheKeysInTheOrderWritten) {
    EXPECT_EQ(headless::eventLine(headless::event{
                  {"event", "ask"}, {"kind", "pickFolder"}, {"title", "T"}, {"owner", false}}),
              R"({"event":"ask","kind":"pickFolder","title":"T","owner":false})");
}

} // namespace
