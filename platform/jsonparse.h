// JSON text decoded with a bound on nesting. Copying, encoding and comparing a value walk it
// recursively, so a value nested deep enough would overflow the stack of whichever thread
// touched it; every text that comes from outside (page calls, protocol lines, the settings
// file) is decoded here and refused while it is read, before anything walks it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The one JSON value type of the program.
using json = nlohmann::json;

namespace jsonparse {

// Far beyond any request or settings file, and far from the end of any thread's stack.
inline constexpr int maxDepth = 256;

enum class problem { invalid, tooDeep };

// The text a refused value is reported with; it names the limit.
std::string tooDeepText();

// Whether a parser event starts an array or object beyond maxDepth; depth counts the arrays and
// objects already open around the one starting.
template <typename Json> bool opensTooDeep(int depth, typename Json::parse_event_t event) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    return opens && depth >= maxDepth;
}

// The value text holds, when it is one JSON value with no more than maxDepth arrays and
// objects nested in each other.
template <typename Json> std::expected<Json, problem> parse(std::string_view text) {
    struct tooDeep {};
    const auto bounded = [](int depth, typename Json::parse_event_t event, Json &) {
        if (opensTooDeep<Json>(depth, event)) {
            throw tooDeep{};
        }
        return true;
    };
    try {
        Json value = Json::parse(text, bounded, false);
        if (value.is_discarded()) {
            return std::unexpected(problem::invalid);
        }
        return value;
    } catch (const tooDeep &) {
        return std::unexpected(problem::tooDeep);
    }
}

// As parse, for a text that may be large and that the caller gives up: when its longest string
// value is large and needs no unescaping (a write's Base64 content), text's own storage becomes
// that string of the value, so the content is held once instead of twice. A text that fails to
// decode is left as it was.
std::expected<json, problem> parseTaking(std::string &text);

} // namespace jsonparse
