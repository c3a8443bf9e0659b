/*
 * Drives the JSON parser at its nesting limit, on malformed text and on very large strings. Small
 * builders make text of an exact depth, so the same shapes can be tried at maxDepth and one level
 * past it. The later cases run parseTaking, which works on the caller's own string, against parse
 * on an untouched copy, so both have to agree on the value or on the error.
 */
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
    // The innermost key needs a value, and a number adds no level: objects(2) is {"a":{"a":1}}.
    text += "1";
    return text + std::string(depth, '}');
}

// An object holding arrays, depth levels in all.
std::string mixed(int depth) {
    std::string text = R"({"x":)";
    // The object is one level itself, so the arrays get the rest: mixed(3) is {"x":[[]]}. A depth
    // of 1 would leave the key without a value, which is not JSON.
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
    // The real depth here is two, the object and its array.
    const auto value = jsonparse::parse<nlohmann::json>(R"({"a":[")" + brackets + R"("]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->at("a").at(0), brackets);
}

TEST(Parse, KeepsTheDecodersOwnAnswerForOtherTexts) {
    // ordered_json keeps keys as written while plain json sorts them, so "b" before "a" in the
    // dump shows that the requested type was built.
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

// A large plain string is handed over rather than copied; the value is the decoder's own either
// way, and a text that fails is left for the caller to read again.
TEST(ParseTaking, GivesTheDecodersValueAndKeepsATextItRefuses) {
    const std::string large(2 << 20, 'Q');
    const struct {
        const char *name;
        std::string text;
        bool ok;
    } cases[] = {
        {"a large value", R"({"call":[{"op":"write","base64":")" + large + R"("}]})", true},
        {"a large key", R"({")" + large + R"(":1})", true},
        {"a large value given twice", R"({"a":")" + large + R"(","a":")" + large + R"(x"})", true},
        {"a large value replaced", R"({"a":")" + large + R"(","a":1})", true},
        {"escapes in it", R"({"a":")" + large + R"(\n\"\u00e9"})", true},
        {"a value after it", R"([")" + large + R"(","\ud800"])", false},
        {"nested too deep after it", R"([")" + large + R"(",)" + arrays(maxDepth) + "]", false},
        {"never closed", R"([")" + large, false},
    };
    for (const auto &c : cases) {
        // The call may take the string's storage, so it gets a copy; c.text stays whole for parse
        // and for the comparison after a refusal.
        std::string text = c.text;
        const auto taken = jsonparse::parseTaking(text);
        const auto parsed = jsonparse::parse<nlohmann::json>(c.text);
        ASSERT_EQ(taken.has_value(), c.ok) << c.name;
        ASSERT_EQ(parsed.has_value(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(*taken == *parsed) << c.name;
        } else {
            EXPECT_EQ(taken.error(), parsed.error()) << c.name;
            EXPECT_TRUE(text == c.text) << c.name;
        }
    }
    std::string text = R"({"a":[")" + large + R"("]})";
    // Noted before the call, since the text may own another buffer afterwards.
    const char *storage = text.data();
    const auto value = jsonparse::parseTaking(text);
    ASSERT_TRUE(value);
    // The same address means the value took over the buffer. get_ref matters here: get would
    // return a copy, with an address of its own.
    EXPECT_EQ(value->at("a").at(0).get_ref<const std::string &>().data(), storage);
}

} // namespace
