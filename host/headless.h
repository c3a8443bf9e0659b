// The headless stand-in for the page and the user: a line protocol on standard input and
// standard output, one JSON object per line. The UI thread's queue holds both the closures
// dispatched to it and the lines the test sends, as a window's message queue would.
#pragma once

#include "host/bindings.h"
#include "host/host.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace headless {

// An event line keeps its keys in the order written, "event" first, for people reading it.
using event = nlohmann::ordered_json;

// One line of standard input as the program understands it.
struct inputLine {
    enum class lineKind { call, answer, close, invalid };
    lineKind kind = lineKind::invalid;
    json value;                 // call: the argument array; answer: the answer
    int call = 0;               // call: its number, counted from 1 in the order lines arrive
    std::uint64_t switches = 0; // the library switches made before the line arrived
    std::string problem;        // invalid: why the line was refused
};

class lineProtocol {
public:
    // The process's one protocol; standard input is read from the first use on.
    static lineProtocol &get();

    // Writes one line whole and flushed, from any thread. The line is taken over, so that a
    // large one is not copied to add its line feed.
    void write(std::string line);
    // Writes the event line for ev, invalid UTF-8 in its texts replaced.
    void emit(const event &ev);
    // Writes replyLine(n, reply) as write does, without copying a large value into it.
    void reply(int n, const host::callReply &reply);

    // Callable from any thread: fn runs on the UI thread within its loop, in the order queued.
    void post(std::function<void()> fn);

    // The next thing for the UI thread to do, waiting for it: a dispatched closure, which goes
    // before any input, or the next input line. End of input arrives as a close line.
    std::variant<std::function<void()>, inputLine> next();

    // Shows a modal question and waits for its answer line; other lines that arrive meanwhile
    // wait in order. Nothing when input ends before an answer comes.
    std::optional<json> ask(const event &question);

    // The library in use changed: every line read so far arrived for the one before.
    void librarySwitched();
    // Whether the library changed after line arrived.
    bool switchedSince(const inputLine &line);

    // Answers a line that is not part of the protocol; it is otherwise ignored.
    void refuse(std::string_view problem);

    // The last line of the program.
    void exit(int code);

private:
    lineProtocol();
    void readInput();
    void receive(std::string_view line, int &calls);
    void receive(std::string &&line, int &calls);
    void queue(inputLine input);
    std::optional<json> takeAnswer();

    std::mutex outputLock_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> dispatched_;
    std::deque<inputLine> inbox_;
    bool ended_ = false;
    std::uint64_t switches_ = 0;
};

// The headless host: its window is an invisible one, and a call line calls the protocol's page
// function, the one bound as __rkfsCall.
std::unique_ptr<host::pageHost> createHost(const host::hostOptions &options);

} // namespace headless
