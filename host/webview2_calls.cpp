#include "host/webview2_calls.h"

#include "host/detail/webview2_calls.h"
#include "platform/jsonparse.h"
#include "platform/paths.h"
#include "webview2_glue_js.h"

#include <algorithm>
#include <cctype>

namespace webview2 {
namespace {

constexpr std::string_view unreadableCall = "Error: the call could not be read";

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

// A posted message read once. Arrays and objects nested deeper than jsonparse allows are left out
// of value and noted, so that what is kept is safe to walk. The id and token at the top are kept
// as they are read: a message the decoder refuses further on (the page's arguments come last, and
// a lone surrogate in them is an escape no decoder takes) is still answered.
struct posted {
    json value; // discarded when the decoder refused the message
    json top = json::object();
    bool tooDeep = false;
    std::string refusal; // the decoder's own text when it refused the message
};

// A well-formed message, decoded with its large content taken rather than copied: its id and
// token at the top are its own.
std::optional<posted> readWhole(std::string &message) {
    auto value = jsonparse::parseTaking(message);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    posted read;
    for (const char *key : {"id", "token"}) {
        if (const auto found = value->find(key); found != value->end() && found->is_primitive()) {
            read.top[key] = *found;
        }
    }
    read.value = std::move(*value);
    return read;
}

// A message that readWhole refuses is read again as it was, so that what is kept of it and the
// refusal's text are the decoder's own.
posted readPosted(std::string &message) {
    if (auto whole = readWhole(message)) {
        return std::move(*whole);
    }
    posted read;
    std::string key; // the last one read at the top
    const auto reader = [&read, &key](int depth, json::parse_event_t event, json &parsed) {
        if (jsonparse::opensTooDeep<json>(depth, event)) {
            read.tooDeep = true;
            return false;
        }
        if (depth == 1 && event == json::parse_event_t::key) {
            key = parsed.get<std::string>();
        } else if (depth == 1 && event == json::parse_event_t::value &&
                   (key == "id" || key == "token")) {
            read.top[key] = parsed;
        }
        return true;
    };
    try {
        read.value = json::parse(message, reader);
    } catch (const json::exception &e) {
        read.value = json(json::value_t::discarded);
        read.refusal = e.what();
    }
    return read;
}

// The document's token of a message, when it carries one as text.
std::optional<std::string> tokenIn(const json &message) {
    const auto token = message.find("token");
    if (token == message.end() || !token->is_string()) {
        return std::nullopt;
    }
    return token->get<std::string>();
}

// The call a message holds whole, its arguments moved out of it, or nothing when it is not in
// the glue's shape.
std::optional<pageCall> callIn(posted &read) {
    json &parsed = read.value;
    if (read.tooDeep || !parsed.is_object()) {
        return std::nullopt;
    }
    const auto id = parsed.find("id");
    const auto name = parsed.find("name");
    const auto args = parsed.find("args");
    const auto token = parsed.find("token");
    if (id == parsed.end() || !id->is_number_unsigned() || name == parsed.end() ||
        !name->is_string() || args == parsed.end() || !args->is_array() ||
        (token != parsed.end() && !token->is_string())) {
        return std::nullopt;
    }
    return pageCall{id->get<std::uint64_t>(), tokenIn(parsed), name->get<std::string>(),
                    std::move(*args)};
}

// The id and token at the top of a message, even one that is no well-formed call.
std::optional<pageCall> addressIn(const posted &read) {
    const auto id = read.top.find("id");
    if (id == read.top.end() || !id->is_number_unsigned()) {
        return std::nullopt;
    }
    pageCall address;
    address.id = id->get<std::uint64_t>();
    address.token = tokenIn(read.top);
    return address;
}

// Why a message that carries an id is no call the glue made.
std::string refusalOf(const posted &read) {
    if (read.tooDeep) {
        return jsonparse::tooDeepText();
    }
    return read.refusal.empty() ? std::string(unreadableCall) : read.refusal;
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
    *path = paths::withBackslashes(*path);
    return path;
}

libraryInUse::libraryInUse(std::string folder) : folder_(std::move(folder)) {}

void libraryInUse::use(std::string folder) {
    if (std::ranges::none_of(
            leftBehind_, [&](const std::string &left) { return paths::samePath(left, folder_); })) {
        leftBehind_.push_back(std::move(folder_));
    }
    folder_ = std::move(folder);
    ++switches_;
}

bool libraryInUse::holds(std::string_view url) const {
    const auto path = filePath(url);
    if (!path || !paths::isAbs(folder_) || !paths::isAbs(*path) ||
        !paths::withinAsOpened(folder_, *path)) {
        return false;
    }
    // A library left behind inside this one still holds the documents it had, in either form.
    const std::string opened = paths::opened(*path);
    return std::ranges::none_of(leftBehind_, [&](const std::string &left) {
        return !paths::samePath(left, folder_) && paths::within(folder_, left) &&
               (paths::within(left, *path) || paths::within(paths::opened(left), opened));
    });
}

bool libraryInUse::opens(std::string_view url) const {
    const auto path = filePath(url);
    if (!path) {
        return false;
    }
    const std::string type = paths::ext(*path);
    return (paths::equalFold(type, ".html") || paths::equalFold(type, ".htm")) && holds(url);
}

bool opensInBrowser(std::string_view url) {
    // A browser's address never holds a blank, a control character, a quote or a backslash;
    // one that did could split into more than one argument of the program that opens it.
    const bool oneArgument = std::ranges::none_of(url, [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '"' || c == '\\';
    });
    return oneArgument && (startsWithFold(url, "https://") || startsWithFold(url, "http://"));
}

std::string replyMessage(std::uint64_t id, const std::optional<std::string> &token,
                         const host::callReply &reply) {
    std::string message = "{\"id\":" + std::to_string(id);
    if (token) {
        message +=
            ",\"token\":" + json(*token).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (reply.ok) {
        // A large answer is copied once, into a message sized for it.
        message.reserve(message.size() + reply.payload.size() + 16);
        message += ",\"value\":";
        message += reply.payload;
    } else {
        message += ",\"error\":" +
                   json(reply.payload).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    message += '}';
    return message;
}

std::string glueScript(std::string_view name) {
    return "(\n" + std::string(glueSource) + "\n)(" +
           json(name).dump(-1, ' ', false, json::error_handler_t::replace) + ");";
}

pageCalls::pageCalls(const host::bindings &functions, const libraryInUse &library,
                     dispatchFn dispatch, postFn post, reportFn report)
    : functions_(functions), library_(library), dispatch_(std::move(dispatch)),
      post_(std::move(post)), report_(std::move(report)) {}

void pageCalls::receive(std::string_view source, std::string message) {
    if (!library_.holds(source)) {
        return;
    }
    posted read = readPosted(message);
    waitingCall waiting;
    waiting.switches = library_.switches();
    if (auto call = callIn(read)) {
        waiting.call = std::move(*call);
    } else if (auto address = addressIn(read)) {
        waiting.call = std::move(*address);
        waiting.refusal = refusalOf(read);
    } else {
        return;
    }
    waiting_.push_back(std::move(waiting));
    scheduleNext();
}

void pageCalls::scheduleNext() {
    if (!scheduled_ && !waiting_.empty()) {
        scheduled_ = true;
        dispatch_([this] { runNext(); });
    }
}

void pageCalls::runNext() {
    waitingCall waiting = std::move(waiting_.front());
    waiting_.pop_front();
    const std::uint64_t id = waiting.call.id;
    std::string message = replyMessage(id, waiting.call.token, answer(waiting));
    dispatch_([post = post_, report = report_, id, message = std::move(message)] {
        if (!post(message)) {
            report("the answer to call " + std::to_string(id) + " could not be posted");
        }
    });
    scheduled_ = false;
    scheduleNext();
}

host::callReply pageCalls::answer(waitingCall &waiting) const {
    if (waiting.refusal) {
        return {false, *waiting.refusal};
    }
    if (waiting.switches != library_.switches()) {
        return host::bindings::overtakenBySwitch();
    }
    return functions_.call(waiting.call.name, std::move(waiting.call.args));
}

} // namespace webview2
