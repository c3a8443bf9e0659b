#include "host/bindings.h"

#include <exception>
#include <expected>

namespace host {
namespace {

constexpr std::string_view argumentsMismatch = "function arguments mismatch";
constexpr std::string_view notAFunction = " is not a function";
constexpr std::string_view unknownFailure = "Error: the call failed";
constexpr std::string_view libraryChanged =
    "Error: The library changed before this could be done. Nothing was changed.";

// The request a call carries: its one argument as a map, null counting as an empty map; or
// the text the promise rejects with, for any other argument the decoder's own.
std::expected<callArguments, std::string> request(json &args) {
    if (!args.is_array() || args.size() != 1) {
        return std::unexpected(std::string(argumentsMismatch));
    }
    json &argument = args.front();
    if (argument.is_null()) {
        return callArguments{};
    }
    if (argument.is_object()) {
        return std::move(argument.get_ref<callArguments &>());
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

// A call that throws still settles its promise, and the calls after it still run.
callResult run(const binding &fn, const callArguments &request) {
    try {
        return fn(request);
    } catch (const std::exception &e) {
        return std::unexpected("Error: " + std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string(unknownFailure));
    }
}

} // namespace

void bindings::bind(const std::string &name, binding fn) {
    bound_[name] = std::move(fn);
}

callReply bindings::call(std::string_view name, json args) const {
    const auto bound = bound_.find(name);
    if (bound == bound_.end()) {
        return {false, std::string(name) + std::string(notAFunction)};
    }
    const auto decoded = request(args);
    if (!decoded) {
        return {false, decoded.error()};
    }
    const callResult answer = run(bound->second, *decoded);
    if (!answer) {
        return {false, answer.error()};
    }
    return {true, encode(*answer)};
}

callReply bindings::overtakenBySwitch() {
    return {false, std::string(libraryChanged)};
}

} // namespace host
