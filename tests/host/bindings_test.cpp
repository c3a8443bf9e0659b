#include "host/bindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

// A bound function that answers the request it received, so a test sees what arrived.
const host::binding echo = [](const host::callArguments &request) -> host::callResult {
    return json(request);
};

// Calls fn, bound as "f", with args, the argument array's JSON as a host decodes it.
host::callReply call(const host::binding &fn, const char *args) {
    host::bindings functions;
    functions.bind("f", fn);
    return functions.call("f", json::parse(args));
}

struct Case {
    const char *name;
    const char *args; // the call's argument array as the page glue sends it
    bool ok;
    const char *payload; // the exact value or error text
};

TEST(Call, DecodesTheOneArgumentAndEncodesTheAnswer) {
    const Case cases[] = {
        {"object", R"([{"op":"root"}])", true, R"({"op":"root"})"},
        {"null is an empty map", "[null]", true, "{}"},
        {"keys in ascending order", R"([{"b":1,"a":[true,null],"C":"x"}])", true,
         R"({"C":"x","a":[true,null],"b":1})"},
        {"numbers", R"([{"n":1.5,"m":-2}])", true, R"({"m":-2,"n":1.5})"},
        {"no argument", "[]", false, "function arguments mismatch"},
        {"two arguments", R"([{"op":"root"},{}])", false, "function arguments mismatch"},
        {"two nulls", "[null,null]", false, "function arguments mismatch"},
    };
    for (const Case &c : cases) {
        const host::callReply reply = call(echo, c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(reply.payload, c.payload) << c.name;
    }
}

// The call is answered with an error holding text, and the function never runs.
void expectRefusedBeforeTheCall(const char *args, const char *text) {
    int calls = 0;
    const host::binding counting = [&](const host::callArguments &) -> host::callResult {
        ++calls;
        return true;
    };
    const host::callReply reply = call(counting, args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_THAT(reply.payload, HasSubstr(text)) << args;
    EXPECT_EQ(calls, 0) << args;
}

TEST(Call, RefusesAnArgumentThatIsNoObjectWithTheDecodersText) {
    for (const char *args : {"[5]", R"(["root"])", "[[]]", "[true]", "[[{}]]"}) {
        expectRefusedBeforeTheCall(args, "type must be object");
    }
}

TEST(Call, CallsTheFunctionBoundUnderTheCallsName) {
    host::bindings functions;
    functions.bind("one", [](const host::callArguments &) -> host::callResult { return 1; });
    functions.bind("two", [](const host::callArguments &) -> host::callResult { return 2; });
    EXPECT_EQ(functions.call("two", json::parse("[null]")).payload, "2");
    EXPECT_EQ(functions.call("one", json::parse("[null]")).payload, "1");
    // Before its arguments are looked at.
    for (const char *args : {"[{}]", "[]"}) {
        const host::callReply reply = functions.call("three", json::parse(args));
        EXPECT_FALSE(reply.ok) << args;
        EXPECT_EQ(reply.payload, "three is not a function") << args;
    }
}

TEST(Call, PassesTheFunctionsErrorTextUnchanged) {
    const host::binding failing = [](const host::callArguments &) -> host::callResult {
        return std::unexpected("NotFoundError: 100%.xml not found");
    };
    const host::callReply reply = call(failing, R"([{"op":"read"}])");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload, "NotFoundError: 100%.xml not found");
}

TEST(Call, ReplacesInvalidUtf8InTheAnswerWithReplacementCharacters) {
    const struct {
        json value;
        const char *encoded;
    } cases[] = {
        {json("a\xff"
              "b"),
         "\"a\xEF\xBF\xBD"
         "b\""},
        {json::array({"ok", "\xC3"}), "[\"ok\",\"\xEF\xBF\xBD\"]"},
        {json::object({{"name\xFE", "\xE2\x82"}}), "{\"name\xEF\xBF\xBD\":\"\xEF\xBF\xBD\"}"},
        {json("caf\xC3\xA9"), "\"caf\xC3\xA9\""},
    };
    for (const auto &c : cases) {
        const host::binding answering = [&](const host::callArguments &) -> host::callResult {
            return c.value;
        };
        const host::callReply reply = call(answering, "[null]");
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.payload, c.encoded);
    }
}

} // namespace
