// Where one page call's time goes inside the headless host, step by step, for a call whose op
// does no work (root): the line parsed, its argument array handed to the bindings as it was parsed
// (which check it, run the op and encode the answer), the reply line built, the reply's trip
// through the dispatch queue and the line written to a pipe that another thread drains.
// What is left of a call's time in page_calls.py is the pipes and the threads waking each other.
//   bench_page_calls.exe
#include "host/bindings.h"
#include "host/detail/headless.h"
#include "host/headless.h"
#include "ops/bridge.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using steadyClock = std::chrono::steady_clock;

constexpr int calls = 20000;
constexpr std::string_view line = R"({"call":[{"op":"root"}]})";

// Microseconds per run of step, over calls runs.
double perCall(const std::function<void()> &step) {
    const auto start = steadyClock::now();
    for (int i = 0; i < calls; ++i) {
        step();
    }
    return std::chrono::duration<double, std::micro>(steadyClock::now() - start).count() / calls;
}

// WriteFile of one reply line into a pipe whose other end a thread drains in large reads.
double pipeWrite(const std::string &reply) {
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, nullptr, 1 << 20);
    std::thread drain([read] {
        std::vector<char> buffer(1 << 20);
        DWORD got = 0;
        while (ReadFile(read, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
        }
    });
    const std::string whole = reply + "\n";
    const double us = perCall([&] {
        DWORD written = 0;
        WriteFile(write, whole.data(), DWORD(whole.size()), &written, nullptr);
    });
    CloseHandle(write);
    drain.join();
    CloseHandle(read);
    return us;
}

} // namespace

int main() {
    Bridge bridge{{.Root = "C:\\users\\ann\\Videos\\Reelkeep"}};
    host::bindings functions;
    functions.bind("__rkfsCall", [&bridge](const pageRequest &r) { return bridge.Handle(r); });
    int numbered = 0;
    const headless::inputLine input = headless::parseInput(line, numbered);
    const host::callReply reply = functions.call("__rkfsCall", input.value);
    const std::string replied = headless::replyLine(1, reply);
    const pageRequest request{{"op", "root"}};

    struct step {
        const char *name;
        double us;
    };
    std::vector<step> steps{
        {"parse the line", perCall([&] { (void)headless::parseInput(line, numbered); })},
        {"bindings: check, run the op, encode",
         perCall([&] { (void)functions.call("__rkfsCall", input.value); })},
        {"  of which the op alone", perCall([&] { (void)bridge.Handle(request); })},
        {"build the reply line", perCall([&] { (void)headless::replyLine(1, reply); })},
        {"dispatch queue: post and take", perCall([] {
             headless::lineProtocol &protocol = headless::lineProtocol::get();
             protocol.post([] {});
             (void)protocol.next();
         })},
        {"write the line to a pipe", pipeWrite(replied)},
    };
    double total = 0;
    for (const step &s : steps) {
        std::printf("%-34s %7.2f us\n", s.name, s.us);
        total += s.name[0] == ' ' ? 0 : s.us;
    }
    std::printf("%-34s %7.2f us, so at most %.0f calls a second on one core\n", "all steps", total,
                1e6 / total);
    return 0;
}
