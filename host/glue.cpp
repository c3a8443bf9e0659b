#include "host/glue.h"

#include "platform/jsonparse.h"

#include <windows.h>

#include <exception>
#include <expected>

namespace host {
namespace {

constexpr std::string_view argumentsMismatch = "function arguments mismatch";
constexpr std::string_view unknownFailure = "Error: the call failed";

// The decoder's own words for why text is no JSON value (a lone surrogate in a string, say).
// Called only once the bounded decoder has refused text before it nested too deep.
std::string decoderText(std::string_view text) {
    try {
        const json accepted = json::parse(text);
    } catch (const json::exception &e) {
        return e.what();
    }
    return std::string(argumentsMismatch);
}

// The request a call carries: its one argument decoded as a map, null counting as an empty
// map; or the text the promise rejects with.
std::expected<callArguments, std::string> request(std::string_view argsJson) {
    const auto args = jsonparse::parse<json>(argsJson);
    if (!args) {
        return std::unexpected(args.error() == jsonparse::problem::tooDeep
                                   ? jsonparse::tooDeepText()
                                   : decoderText(argsJson));
    }
    if (!args->is_array() || args->size() != 1) {
        return std::unexpected(std::string(argumentsMismatch));
    }
    const json &argument = args->front();
    if (argument.is_null()) {
        return callArguments{};
    }
    try {
        return argument.get<callArguments>();
    } catch (const json::exception &e) {
        return std::unexpected(std::string(e.what()));
    }
}

// The page sees the value as JSON with sorted keys (the map keeps them sorted); bytes that
// are not UTF-8 must not make the answer undeliverable, so they become U+FFFD.
std::string encode(const json &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

callReply call(const binding &fn, std::string_view argsJson) {
    const auto decoded = request(argsJson);
    if (!decoded) {
        return {false, decoded.error()};
    }
    // A call that throws still settles its promise, and the calls after it still run.
    callResult answer;
    try {
        answer = fn(*decoded);
    } catch (const std::exception &e) {
        return {false, "Error: " + std::string(e.what())};
    } catch (...) {
        return {false, std::string(unknownFailure)};
    }
    if (!answer) {
        return {false, answer.error()};
    }
    return {true, encode(*answer)};
}

void runDispatched(const std::function<void()> &fn) {
    try {
        fn();
    } catch (...) {
        OutputDebugStringW(L"Reelkeep: a queued task failed with an exception\n");
    }
}

} // namespace host
