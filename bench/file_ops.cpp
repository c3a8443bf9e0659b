// read or write of one large file through Handle: throughput and the process's peak memory.
//   bench_file_ops.exe read|write|message|touch LIBRARY NAME
// read answers NAME's content as Base64; write stores NAME's content again under NAME.copy,
// from a request built the way the host builds it. Run each in its own process, so that each
// peak belongs to one operation. message is write as Reelkeep.exe's page calls receive it: the
// engine's message, as the host has it once converted from the runtime's UTF-16, taken by the
// page calls, run from their queue through the bindings. touch only writes one byte to every page
// of new memory as large as read's answer: the least any answer of that size costs on this machine.
#include "host/webview2_calls.h"
#include "ops/bridge.h"
#include "platform/base64.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include <psapi.h>
#include <shellapi.h>

namespace {

constexpr double mib = 1024.0 * 1024.0;

std::size_t peakMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return std::max(counters.PeakWorkingSetSize, counters.PeakPagefileUsage);
}

// The Base64 text of name's content after head and before tail, encoded a slice at a time into
// the text's own storage, so that only the text is held and the peak is the op's.
std::string encodedBetween(const std::string &library, const std::string &name,
                           std::string_view head, std::string_view tail) {
    auto file = fs::openSized(paths::join({library, name})).value();
    std::string text;
    text.reserve(head.size() + base64::encodedLength(static_cast<std::size_t>(file.size)) +
                 tail.size());
    text += head;
    std::string slice(3 << 20, '\0');
    for (std::size_t got; (got = file.file.readFull(slice).value()) > 0;) {
        text += base64::encode(std::string_view(slice).substr(0, got));
    }
    text += tail;
    return text;
}

// The write request with the file's content as Base64, its text moved in without a copy.
pageRequest writeRequest(const std::string &library, const std::string &name) {
    json request = json::object();
    request["op"] = "write";
    request["path"] = name + ".copy";
    request["base64"] = encodedBetween(library, name, "", "");
    return std::move(request.get_ref<json::object_t &>());
}

// The page glue's message for a write of name's content to name.copy.
std::string writeMessage(const std::string &library, const std::string &name) {
    return encodedBetween(library, name,
                          R"({"id":1,"name":"__rkfsCall","args":[{"op":"write","path":")" + name +
                              R"(.copy","base64":")",
                          R"("}]})");
}

// Runs message through Reelkeep.exe's page calls, their dispatch queue played by a list run to
// its end; the answer is the value posted back.
pageAnswer receiveMessage(Bridge &bridge, std::string message) {
    host::bindings functions;
    functions.bind("__rkfsCall", [&bridge](const pageRequest &r) { return bridge.Handle(r); });
    std::deque<std::function<void()>> queue;
    std::string posted;
    webview2::pageCalls calls(
        functions, [&queue](std::function<void()> fn) { queue.push_back(std::move(fn)); },
        [&posted](const std::string &m) {
            posted = m;
            return true;
        },
        [](const std::string &) {});
    calls.receive(FileURL(bridge.Root) + "/app/index.html", std::move(message), bridge.Root);
    while (!queue.empty()) {
        auto fn = std::move(queue.front());
        queue.pop_front();
        fn();
    }
    if (posted != R"({"id":1,"value":true})") {
        return std::unexpected(posted);
    }
    return true;
}

// The time to bring an answer-sized stretch of new memory into use, page by page.
std::chrono::duration<double> touchAnswerMemory(std::int64_t size) {
    const std::size_t bytes = base64::encodedLength(static_cast<std::size_t>(size));
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    answer.resize_and_overwrite(bytes, [](char *out, std::size_t n) {
        for (std::size_t i = 0; i < n; i += 4096) {
            out[i] = 'A';
        }
        return n;
    });
    return std::chrono::steady_clock::now() - start;
}

int report(const char *op, std::int64_t size, std::chrono::duration<double> took,
           const pageAnswer &answer) {
    if (!answer) {
        std::fprintf(stderr, "%s failed: %s\n", op, answer.error().c_str());
        return 1;
    }
    const double peak = static_cast<double>(peakMemory());
    std::printf("%s: %.0f MiB in %.3f s, %.0f MB/s, peak memory %.0f MiB (%.2fx the file)\n", op,
                size / mib, took.count(), size / took.count() / 1e6, peak / mib, peak / size);
    return 0;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_file_ops read|write|touch LIBRARY NAME\n");
        return 2;
    }
    const std::string op = text::narrow(argv[1]);
    Bridge bridge{{.Root = text::narrow(argv[2])}};
    const std::string name = text::narrow(argv[3]);
    const std::int64_t size = fs::stat(paths::join({bridge.Root, name})).value().size;

    if (op == "touch") {
        const double took = touchAnswerMemory(size).count();
        std::printf("touch: %.0f MiB of new memory in %.3f s\n",
                    base64::encodedLength(static_cast<std::size_t>(size)) / mib, took);
        return 0;
    }
    if (op == "message") {
        std::string message = writeMessage(bridge.Root, name);
        const auto start = std::chrono::steady_clock::now();
        const pageAnswer answer = receiveMessage(bridge, std::move(message));
        return report("message", size, std::chrono::steady_clock::now() - start, answer);
    }
    pageRequest request = op == "write" ? writeRequest(bridge.Root, name)
                                        : json{{"op", "read"}, {"path", name}}.get<pageRequest>();
    const auto start = std::chrono::steady_clock::now();
    const pageAnswer answer = bridge.Handle(request);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return report(op.c_str(), size, took, answer);
}
