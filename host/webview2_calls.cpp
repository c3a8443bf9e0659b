#include "webview2_calls.h"

#include "jsonparse.h"
#include "paths.h"
#include "webview2_glue_js.h"

#include <algorithm>
#include <cctype>

namespace webview2 {
namespace {

bool startsWithFold(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && paths::equalFold(text.substr(0, prefix.size()), prefix);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes percent-escapes stand for; nothing for a broken escape or a NUL, which no path
// can hold.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\0') {
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

bool isDrivePath(std::string_view path) {
    return path.size() >= 3 && path[0] == '/' &&
           std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':';
}

} // namespace

std::optional<std::string> filePath(std::string_view url) {
    if (!startsWithFold(url, "file://")) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(7);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view encoded = slash == std::string_view::npos ? "" : rest.substr(slash);
    auto path = percentDecode(encoded);
    if (!path) {
        return std::nullopt;
    }
    if (!authority.empty() && !paths::equalFold(authority, "localhost")) {
        // file://server/share/...: a network path.
        const auto server = percentDecode(authority);
        if (!server) {
            return std::nullopt;
        }
        path = "//" + *server + *path;
    } else if (isDrivePath(*path)) {
        path->erase(0, 1);
    }
    std::ranges::replace(*path, '/', '\\');
    return path;
}

bool fromLibrary(std::string_view url, std::string_view library) {
    const auto path = filePath(url);
    return path && paths::isAbs(library) && paths::isAbs(*path) && paths::within(library, *path);
}

std::optional<PageCall> parseCall(std::string_view message) {
    const auto decoded = jsonparse::parse<json>(message);
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    const json &parsed = *decoded;
    const auto id = parsed.find("id");
    const auto name = parsed.find("name");
    const auto args = parsed.find("args");
    if (id == parsed.end() || !id->is_number_unsigned() || name == parsed.end() ||
        !name->is_string() || args == parsed.end() || !args->is_string()) {
        return std::nullopt;
    }
    return PageCall{id->get<std::uint64_t>(), name->get<std::string>(), args->get<std::string>()};
}

std::string replyMessage(std::uint64_t id, const host::Reply &reply) {
    std::string message = "{\"id\":" + std::to_string(id);
    if (reply.ok) {
        message += ",\"value\":" + reply.payload;
    } else {
        message += ",\"error\":" +
                   json(reply.payload).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return message + "}";
}

std::string glueScript(std::string_view name) {
    return "(\n" + std::string(glueSource) + "\n)(" +
           json(name).dump(-1, ' ', false, json::error_handler_t::replace) + ");";
}

Calls::Calls(Dispatch dispatch, Post post)
    : dispatch_(std::move(dispatch)), post_(std::move(post)) {}

void Calls::bind(const std::string &name, host::Binding fn) {
    bindings_[name] = std::move(fn);
}

void Calls::receive(std::string_view source, std::string_view message, std::string_view library) {
    if (!fromLibrary(source, library)) {
        return;
    }
    auto call = parseCall(message);
    if (!call || !bindings_.contains(call->name)) {
        return;
    }
    waiting_.push_back(std::move(*call));
    if (!draining_) {
        drain();
    }
}

void Calls::drain() {
    draining_ = true;
    while (!waiting_.empty()) {
        const PageCall call = std::move(waiting_.front());
        waiting_.pop_front();
        const host::Reply reply = host::call(bindings_.find(call.name)->second, call.args);
        dispatch_([post = post_, message = replyMessage(call.id, reply)] { post(message); });
    }
    draining_ = false;
}

} // namespace webview2
