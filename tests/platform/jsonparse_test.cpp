#include "platform/jsonparse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using jsonparse::maxDepth;
using jsonparse::problem;

std::string arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += R"({"a":)";
    }
    text += "1";
    return text + std::string(depth, '}');
}

// An object holding arrays, depth levels in all.
std::string mixed(int depth) {
    std::string text = R"({"x":)";
    text += arrays(depth - 1);
    text += "}";
    return text;
}

TEST(Parse, TakesValuesUpToTheLimitAndRefusesDeeperOnes) {
    const struct {
        const char *name;
        std::string text;
        bool ok;
    } cases[] = {
        {"arrays at the limit", arrays(maxDepth), true},
        {"objects at the limit", objects(maxDepth), true},
        {"mixed at the limit", mixed(maxDepth), true},
        {"arrays one deeper", arrays(maxDepth + 1), false},
        {"objects one deeper", objects(maxDepth + 1), false},
        {"mixed one deeper", mixed(maxDepth + 1), false},
        {"100,000 arrays", arrays(100'000), false},
        {"100,000 objects", objects(100'000), false},
        // Refused as soon as the limit is crossed, however the rest of the text goes on.
        {"deep and never closed", std::string(100'000, '['), false},
    };
    for (const auto &c : cases) {
        const auto value = jsonparse::parse<nlohmann::json>(c.text);
        EXPECT_EQ(value.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(value.error(), problem::tooDeep) << c.name;
        }
    }
}

TEST(Parse, CountsOnlyBracketsOutsideStrings) {
    const std::string brackets = std::string(100'000, '[') + std::string(100'000, '{');
    const auto value = jsonparse::parse<nlohmann::json>(R"({"a":[")" + brackets + R"("]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->at("a").at(0), brackets);
}

TEST(Parse, KeepsTheDecodersOwnAnswerForOtherTexts) {
    const auto ordered = jsonparse::parse<nlohmann::ordered_json>(R"({"b":1,"a":[null]})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->dump(), R"({"b":1,"a":[null]})");
    for (const char *invalid : {"", "[1,]", "{} {}", "nul", "\"\xff\""}) {
        const auto value = jsonparse::parse<nlohmann::json>(invalid);
        ASSERT_FALSE(value) << invalid;
        EXPECT_EQ(value.error(), problem::invalid) << invalid;
    }
    EXPECT_EQ(jsonparse::tooDeepText(), "JSON nested deeper than 256 levels");
}

} // namespace
