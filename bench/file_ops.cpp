// read or write of one large file through Handle: throughput and the process's peak memory.
//   bench_file_ops.exe read|write|message|touch|saves LIBRARY NAME
//   bench_file_ops.exe floor LIBRARY COUNT
// read answers NAME's content as Base64; write stores NAME's content again under NAME.copy,
// from a request built the way the host builds it. Run each in its own process, so that each
// peak belongs to one operation. message is write as Reelkeep.exe's page calls receive it: the
// engine's message, as the host has it once converted from the runtime's UTF-16, taken by the
// page calls, run from their queue through the bindings. touch only writes one byte to every page
// of new memory as large as read's answer: the least any answer of that size costs on this machine.
// saves measures what putting finished files on the disk costs: 10 KB writes through Handle in a
// loop, and counting copies of NAME as an add makes them, each beside the same steps without the
// flush and the written-through rename, as they were before. floor makes COUNT 10 KB saves of
// notes.xml in LIBRARY as a bare Win32 loop of the file system's own steps for a save that
// survives a power cut (create, write, flush, close, written-through rename) and prints their
// seconds: the floor the page's save through the program is measured against.
#include "host/webview2_calls.h"
#include "ops/bridge.h"
#include "ops/copy_jobs.h"
#include "ops/detail/copy_jobs.h"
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
#include <vector>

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
    const webview2::libraryInUse library(bridge.Root);
    webview2::pageCalls calls(
        functions, library, [&queue](std::function<void()> fn) { queue.push_back(std::move(fn)); },
        [&posted](const std::string &m) {
            posted = m;
            return true;
        },
        [](const std::string &) {});
    calls.receive(FileURL(bridge.Root) + "/app/index.html", std::move(message));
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

// A save as it was before its data was put on the disk: written, closed and renamed over the
// target, the rename not written through.
bool unflushedSave(const std::string &target, const std::string &data) {
    const std::string temporary = fs::temporaryName(target, ".", ".writing");
    auto file = fs::openFile::create(temporary);
    if (!file || !file->write(data) || !file->close()) {
        return false;
    }
    return MoveFileExW(text::widen(temporary).c_str(), text::widen(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

// An add's copy as it was before: copied into the temporary file, closed and renamed into
// place, nothing flushed.
bool unflushedCopy(const std::string &src, const std::string &dst) {
    const std::string temporary = fs::temporaryName(dst, ".", ".copying");
    auto from = fs::openSized(src);
    auto out = fs::openFile::create(temporary);
    if (!from || !out || !fs::copyBytes(from->file, *out, from->size) || !out->close()) {
        return false;
    }
    return MoveFileExW(text::widen(temporary).c_str(), text::widen(dst).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

double secondsOf(const std::function<bool()> &run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "a save or a copy failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Rounds alternate between the two ways, so that neither always runs after the other.
void compare(const char *what, const char *unit, double amount, int rounds,
             const std::function<bool()> &before, const std::function<bool()> &after) {
    std::vector<double> was;
    std::vector<double> is;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            was.push_back(secondsOf(before));
            is.push_back(secondsOf(after));
        } else {
            is.push_back(secondsOf(after));
            was.push_back(secondsOf(before));
        }
    }
    const double old = amount / median(was);
    const double now = amount / median(is);
    std::printf("%s: before (not flushed) %.1f %s, after (flushed, rename written through) "
                "%.1f %s, %.2fx\n",
                what, old, unit, now, unit, now / old);
}

// One save of data to target through temporary as the bare Win32 steps.
bool bareSave(const std::wstring &temporary, const std::wstring &target, const std::string &data) {
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD put = 0;
    const bool written =
        WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) &&
        put == data.size() && FlushFileBuffers(file);
    return CloseHandle(file) && written &&
           MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

int floorSaves(const std::string &library, int count) {
    const std::string data(10'000, 'x');
    const std::string target = paths::join({library, "notes.xml"});
    const std::wstring wideTarget = text::widen(target);
    const std::wstring temporary = text::widen(fs::temporaryName(target, ".", ".writing"));
    const double took = secondsOf([&] {
        for (int i = 0; i < count; ++i) {
            if (!bareSave(temporary, wideTarget, data)) {
                return false;
            }
        }
        return true;
    });
    std::printf("%.6f\n", took);
    return 0;
}

int saves(Bridge &bridge, const std::string &name, std::int64_t size) {
    constexpr int perRound = 200;
    const std::string data(10'000, 'x');
    const std::string target = paths::join({bridge.Root, "notes.xml"});
    pageRequest request = json{{"op", "write"}, {"path", "notes.xml"}}.get<pageRequest>();
    request["base64"] = base64::encode(data);
    compare(
        "10 KB saves", "saves/s", perRound, 6,
        [&] {
            for (int i = 0; i < perRound; ++i) {
                if (!unflushedSave(target, data)) {
                    return false;
                }
            }
            return true;
        },
        [&] {
            for (int i = 0; i < perRound; ++i) {
                if (!bridge.Handle(request)) {
                    return false;
                }
            }
            return true;
        });
    const std::string src = paths::join({bridge.Root, name});
    const std::string dst = paths::join({bridge.Root, "added.bin"});
    copyJob job;
    compare(
        "add of a large file", "MB/s", static_cast<double>(size) / 1e6, 3,
        [&] { return unflushedCopy(src, dst); },
        [&] { return copyCounting(src, dst, job).has_value(); });
    return 0;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_file_ops read|write|message|touch|saves LIBRARY NAME\n"
                             "       bench_file_ops floor LIBRARY COUNT\n");
        return 2;
    }
    const std::string op = text::narrow(argv[1]);
    if (op == "floor") {
        return floorSaves(text::narrow(argv[2]), std::stoi(text::narrow(argv[3])));
    }
    Bridge bridge{{.Root = text::narrow(argv[2])}};
    const std::string name = text::narrow(argv[3]);
    const std::int64_t size = fs::stat(paths::join({bridge.Root, name})).value().size;

    if (op == "saves") {
        return saves(bridge, name, size);
    }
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
