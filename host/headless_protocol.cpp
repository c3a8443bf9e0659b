#include "host/headless.h"

#include "host/detail/headless.h"
#include "platform/jsonparse.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <windows.h>

namespace headless {
namespace {

bool isCall(const json &line) {
    return line.contains("call") && line.at("call").is_array();
}
bool isClose(const json &line) {
    return line.contains("close") && line.at("close") == true;
}

// Writes all of data to handle; a reader that went away loses the rest.
void writeAll(HANDLE handle, std::string_view data) {
    while (!data.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
        if (!WriteFile(handle, data.data(), chunk, &written, nullptr) || written == 0) {
            return;
        }
        data.remove_prefix(written);
    }
}

} // namespace

namespace {

inputLine lineOf(std::expected<json, jsonparse::problem> decoded, int &calls) {
    inputLine input;
    if (!decoded || !decoded->is_object()) {
        const bool tooDeep = !decoded && decoded.error() == jsonparse::problem::tooDeep;
        input.problem = tooDeep ? jsonparse::tooDeepText() : "not a JSON object";
        return input;
    }
    // The value carried is moved out of the line, not copied: a call's argument array goes to
    // the bindings as it was decoded here.
    json &parsed = *decoded;
    if (parsed.size() != 1) {
        input.problem = "expected exactly one of call, answer or close";
    } else if (isCall(parsed)) {
        input.kind = inputLine::lineKind::call;
        input.value = std::move(parsed.at("call"));
        input.call = ++calls;
    } else if (parsed.contains("answer")) {
        input.kind = inputLine::lineKind::answer;
        input.value = std::move(parsed.at("answer"));
    } else if (isClose(parsed)) {
        input.kind = inputLine::lineKind::close;
    } else {
        input.problem = "expected a call array, an answer or close true";
    }
    return input;
}

// The bytes of a line standard input has not finished yet, kept in pieces: a long line (a large
// write's Base64) is never regrown, which would hold it twice while it is copied.
class partialLine {
public:
    bool empty() const { return size_ == 0; }

    void append(std::string_view bytes) {
        size_ += bytes.size();
        while (!bytes.empty()) {
            if (pieces_.empty() || pieces_.back().size() == pieceSize) {
                pieces_.emplace_back().reserve(pieceSize);
            }
            std::string &last = pieces_.back();
            const std::size_t taken = std::min(bytes.size(), pieceSize - last.size());
            last.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
        }
    }

    // The whole line, the pieces followed by end, in one string of its size; each piece is let
    // go once it is copied.
    std::string finish(std::string_view end) {
        std::string line;
        line.reserve(size_ + end.size());
        for (std::string &piece : pieces_) {
            line += piece;
            std::string().swap(piece);
        }
        line += end;
        pieces_.clear();
        size_ = 0;
        return line;
    }

private:
    static constexpr std::size_t pieceSize = 1 << 20;
    std::vector<std::string> pieces_;
    std::size_t size_ = 0;
};

} // namespace

inputLine parseInput(std::string_view line, int &calls) {
    return lineOf(jsonparse::parse<json>(line), calls);
}

inputLine takeInput(std::string &line, int &calls) {
    return lineOf(jsonparse::parseTaking(line), calls);
}

std::string eventLine(const event &ev) {
    return ev.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// What comes before a resolved value in its reply line, and what ends the line after it.
std::string replyHead(int n) {
    return R"({"event":"reply","call":)" + std::to_string(n) + R"(,"value":)";
}
constexpr std::string_view replyTail = "}\n";

} // namespace

// A resolved value is already the JSON text the real host hands the page; it goes into the
// line as it is, so the test sees exactly those bytes.
std::string replyLine(int n, const host::callReply &reply) {
    if (reply.ok) {
        return replyHead(n) + reply.payload + "}";
    }
    return eventLine(event{{"event", "reply"}, {"call", n}, {"error", reply.payload}});
}

lineProtocol &lineProtocol::get() {
    // Never destroyed: the reader thread may still be waiting on input when the program ends.
    static lineProtocol *const protocol = new lineProtocol;
    return *protocol;
}

lineProtocol::lineProtocol() {
    std::thread([this] { readInput(); }).detach();
}

void lineProtocol::write(std::string line) {
    line += '\n';
    const std::lock_guard guard(outputLock_);
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line);
}

void lineProtocol::emit(const event &ev) {
    write(eventLine(ev));
}

// A large value (a read's Base64 text) goes out where it is, between the line's head and tail:
// copying it into a line of its own would cost as much again as encoding it.
void lineProtocol::reply(int n, const host::callReply &reply) {
    constexpr std::size_t largeValue = 1 << 20;
    if (!reply.ok || reply.payload.size() < largeValue) {
        write(replyLine(n, reply));
        return;
    }
    const std::string head = replyHead(n);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::lock_guard guard(outputLock_);
    writeAll(out, head);
    writeAll(out, reply.payload);
    writeAll(out, replyTail);
}

void lineProtocol::post(std::function<void()> fn) {
    {
        const std::lock_guard guard(lock_);
        dispatched_.push_back(std::move(fn));
    }
    ready_.notify_all();
}

std::variant<std::function<void()>, inputLine> lineProtocol::next() {
    std::unique_lock lock(lock_);
    ready_.wait(lock, [this] { return !dispatched_.empty() || !inbox_.empty(); });
    if (!dispatched_.empty()) {
        auto fn = std::move(dispatched_.front());
        dispatched_.pop_front();
        return fn;
    }
    inputLine input = std::move(inbox_.front());
    inbox_.pop_front();
    return input;
}

std::optional<json> lineProtocol::ask(const event &question) {
    emit(question);
    std::unique_lock lock(lock_);
    for (;;) {
        if (auto answer = takeAnswer()) {
            return answer;
        }
        if (ended_) {
            return std::nullopt;
        }
        ready_.wait(lock);
    }
}

// The first answer waiting in the inbox, taken with lock_ held; lines that are no protocol
// are refused on the way, calls and close stay for the loop.
std::optional<json> lineProtocol::takeAnswer() {
    for (auto it = inbox_.begin(); it != inbox_.end();) {
        if (it->kind == inputLine::lineKind::invalid) {
            refuse(it->problem);
            it = inbox_.erase(it);
        } else if (it->kind == inputLine::lineKind::answer) {
            json answer = std::move(it->value);
            inbox_.erase(it);
            return answer;
        } else {
            ++it;
        }
    }
    return std::nullopt;
}

void lineProtocol::librarySwitched() {
    const std::lock_guard guard(lock_);
    ++switches_;
}

bool lineProtocol::switchedSince(const inputLine &line) {
    const std::lock_guard guard(lock_);
    return line.switches != switches_;
}

void lineProtocol::refuse(std::string_view problem) {
    emit(event{{"event", "protocolError"}, {"text", problem}});
}

void lineProtocol::exit(int code) {
    emit(event{{"event", "exit"}, {"code", code}});
}

void lineProtocol::receive(std::string_view line, int &calls) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    queue(parseInput(line, calls));
}

void lineProtocol::receive(std::string &&line, int &calls) {
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    queue(takeInput(line, calls));
}

void lineProtocol::queue(inputLine input) {
    {
        const std::lock_guard guard(lock_);
        input.switches = switches_;
        inbox_.push_back(std::move(input));
    }
    ready_.notify_all();
}

// Splits standard input into lines until it ends, then closes the window as the user would.
// Each byte is searched for a line break once: a line of many reads is not rescanned from its
// start after every read. A line within one read is decoded where it lies.
void lineProtocol::readInput() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    int calls = 0;
    partialLine partial;
    char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::string_view block(buffer, got);
        for (std::size_t end; (end = block.find('\n')) != std::string_view::npos;) {
            if (partial.empty()) {
                receive(block.substr(0, end), calls);
            } else {
                receive(partial.finish(block.substr(0, end)), calls);
            }
            block.remove_prefix(end + 1);
        }
        partial.append(block);
    }
    if (!partial.empty()) {
        receive(partial.finish({}), calls);
    }
    inputLine close;
    close.kind = inputLine::lineKind::close;
    {
        const std::lock_guard guard(lock_);
        inbox_.push_back(std::move(close));
        ended_ = true;
    }
    ready_.notify_all();
}

} // namespace headless
