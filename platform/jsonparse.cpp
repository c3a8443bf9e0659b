#include "platform/jsonparse.h"

#include <cstring>
#include <optional>

namespace jsonparse {

std::string tooDeepText() {
    return "JSON nested deeper than " + std::to_string(maxDepth) + " levels";
}

namespace {

// Shorter strings cost less to copy than the search for them.
constexpr std::size_t largeString = 1 << 20;

// A string literal of a text: its content's place, and how many literals (keys included) come
// before it.
struct literal {
    std::size_t begin = 0;
    std::size_t size = 0;
    std::size_t ordinal = 0;
};

// Printable ASCII decodes to itself; anything else may need checking or converting.
bool plainText(std::string_view content) {
    bool plain = true;
    for (const char c : content) {
        plain &= static_cast<unsigned char>(c - 0x20) < 0x5f;
    }
    return plain;
}

bool isKey(std::string_view text, std::size_t closingQuote) {
    const std::size_t next = text.find_first_not_of(" \t\r\n", closingQuote + 1);
    return next != std::string_view::npos && text[next] == ':';
}

// Where the first backslash of text[from, to) is, or to.
std::size_t backslashIn(std::string_view text, std::size_t from, std::size_t to) {
    const void *found = std::memchr(text.data() + from, '\\', to - from);
    return found ? static_cast<std::size_t>(static_cast<const char *>(found) - text.data()) : to;
}

// The text's longest string value that is at least largeString long and that the decoder takes
// byte for byte (no escapes, printable ASCII); nothing when there is none or a string is never
// closed. A text that is no JSON at all fails to decode whatever is found here.
std::optional<literal> largePlainValue(std::string_view text) {
    std::optional<literal> longest;
    std::size_t ordinal = 0;
    for (std::size_t open = text.find('"'); open != std::string_view::npos;
         open = text.find('"', open)) {
        const std::size_t begin = open + 1;
        std::size_t close = text.find('"', begin);
        bool escaped = false;
        // An escaped character is never the closing quote.
        for (std::size_t from = begin; close != std::string_view::npos;) {
            const std::size_t slash = backslashIn(text, from, close);
            if (slash == close) {
                break;
            }
            escaped = true;
            from = slash + 2;
            if (from > close) {
                close = text.find('"', from);
            }
        }
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::size_t size = close - begin;
        if (size >= largeString && (!longest || size > longest->size) && !escaped &&
            !isKey(text, close) && plainText(text.substr(begin, size))) {
            longest = literal{begin, size, ordinal};
        }
        ++ordinal;
        open = close + 1;
    }
    return longest;
}

// The one binary value of value, which no JSON text decodes to.
json *marked(json &value) {
    if (value.is_binary()) {
        return &value;
    }
    if (value.is_structured()) {
        for (json &element : value) {
            if (json *found = marked(element)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

// The text is decoded without the large string's content, its place marked by a binary value;
// once the whole text is known to be good, the content is moved to the front of text's own
// storage and that storage becomes the string.
std::expected<json, problem> parseTaking(std::string &text) {
    const auto large = text.size() >= largeString ? largePlainValue(text) : std::nullopt;
    if (!large) {
        return parse<json>(text);
    }
    std::string rest;
    rest.reserve(text.size() - large->size);
    rest.append(text, 0, large->begin).append(text, large->begin + large->size);
    struct tooDeep {};
    std::size_t strings = 0;
    const auto marking = [&strings, &large](int depth, json::parse_event_t event, json &parsed) {
        if (opensTooDeep<json>(depth, event)) {
            throw tooDeep{};
        }
        const bool string = event == json::parse_event_t::value && parsed.is_string();
        if ((string || event == json::parse_event_t::key) && strings++ == large->ordinal &&
            string) {
            parsed = json::binary({});
        }
        return true;
    };
    json value;
    try {
        value = json::parse(rest, marking, false);
    } catch (const tooDeep &) {
        return std::unexpected(problem::tooDeep);
    }
    if (value.is_discarded()) {
        return std::unexpected(problem::invalid);
    }
    // A key given twice keeps its last value, which may have replaced the mark.
    if (json *place = marked(value)) {
        std::memmove(text.data(), text.data() + large->begin, large->size);
        text.resize(large->size);
        *place = std::move(text);
        text = std::string();
    }
    return value;
}

} // namespace jsonparse
