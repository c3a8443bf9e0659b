// Whether capturing a tool's output slows the tool: the same stub writes the same bytes through
// op run (captured), into a bare pipe reader that drains and discards them (what a pipe can
// carry under this system at all), and straight to the null device, in a new order each round;
// and how much the capturing process grows meanwhile (its peak working set against its working
// set once warmed up).
//   bench_tool_capture.exe STUB_TOOL [BYTES]
#include "ops/bridge.h"
#include "ops/tool_jobs.h"
#include "ops/tool_ops.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <psapi.h>

namespace {

using steadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int rounds = 3;
constexpr double ratioTarget = 1.1;
constexpr double growthTargetMiB = 16;

double since(steadyClock::time_point start) {
    return std::chrono::duration<double>(steadyClock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double peakMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return double(counters.PeakWorkingSetSize) / (1 << 20);
}

double workingSetMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return double(counters.WorkingSetSize) / (1 << 20);
}

std::vector<std::string> stubArguments(const std::string &bytes) {
    return {bytes, "0", "0", "0"};
}

HANDLE inheritableNul() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

// Starts the stub with its standard output on out and everything else on the null device.
PROCESS_INFORMATION startStub(const std::string &stub, const std::string &bytes, HANDLE out) {
    HANDLE nul = inheritableNul();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdError = nul;
    startup.hStdOutput = out ? out : nul;
    std::wstring line = text::widen("stub " + bytes + " 0 0 0");
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(text::widen(stub).c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", stub.c_str());
        std::exit(1);
    }
    CloseHandle(nul);
    CloseHandle(process.hThread);
    return process;
}

// Every contender's run that did not deliver the stub's whole output, described.
std::vector<std::string> faults;

void fault(const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    faults.push_back(what);
}

// The stub ends with a code other than 0 when a write of its fails: a reader that stopped early.
void checkExit(const char *contender, HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (code != 0) {
        fault(std::string(contender) + ": the stub ended with exit code " + std::to_string(code));
    }
}

// Byte i of the stub's output is 'a' + i % 26.
bool isStubOutput(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != char('a' + i % 26)) {
            return false;
        }
    }
    return true;
}

// The stub alone, its output on the null device.
double direct(const std::string &stub, const std::string &bytes) {
    const auto start = steadyClock::now();
    const PROCESS_INFORMATION process = startStub(stub, bytes, nullptr);
    WaitForSingleObject(process.hProcess, INFINITE);
    const double seconds = since(start);
    checkExit("null device", process.hProcess);
    CloseHandle(process.hProcess);
    return seconds;
}

// The stub writing into a pipe of the size the capture uses, drained in reads of the capture's
// size and thrown away: the least any capture can cost. (Reads of the whole pipe's size were
// slower under Wine.)
double bareReader(const std::string &stub, const std::string &bytes) {
    constexpr DWORD pipeSize = 1 << 20;
    constexpr DWORD size = 256 << 10;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    const auto start = steadyClock::now();
    if (!CreatePipe(&read, &write, &inherit, pipeSize)) {
        std::fprintf(stderr, "cannot make a pipe\n");
        std::exit(1);
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    const PROCESS_INFORMATION process = startStub(stub, bytes, write);
    CloseHandle(write);
    std::vector<char> buffer(size);
    DWORD got = 0;
    std::uint64_t total = 0;
    while (ReadFile(read, buffer.data(), size, &got, nullptr)) {
        total += got;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double seconds = since(start);
    checkExit("bare pipe reader", process.hProcess);
    if (total != std::stoull(bytes)) {
        fault("bare pipe reader: " + std::to_string(total) + " of " + bytes + " bytes arrived");
    }
    CloseHandle(process.hProcess);
    CloseHandle(read);
    return seconds;
}

// The stub as ffmpeg through op run until its job records the end. The job is watched through
// its record rather than through op job: every answer of op job copies the 4 MB kept of the
// output, which would time the polling rather than the capture. The job's exit code tells
// whether every write of the stub went through; the kept start of the output, whether the bytes
// that arrived are the stub's.
double captured(Bridge &bridge, const std::string &bytes) {
    const auto start = steadyClock::now();
    const pageAnswer id = bridge.Handle(
        pageRequest{{"op", "run"}, {"tool", "ffmpeg"}, {"args", stubArguments(bytes)}});
    if (!id) {
        std::fprintf(stderr, "run failed: %s\n", id.error().c_str());
        std::exit(1);
    }
    const std::shared_ptr<toolJob> job = bridge.Work->tools().find(id->get<std::string>());
    for (;;) {
        {
            const std::lock_guard lock(job->mu);
            if (job->done) {
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    const double seconds = since(start);
    {
        const std::lock_guard lock(job->mu);
        if (job->code != 0) {
            fault("run: the job ended with exit code " + std::to_string(job->code));
        }
        const std::string kept = job->out.str();
        const std::size_t whole = std::min<std::size_t>(std::stoull(bytes), stdoutLimit);
        if (kept.size() < whole || !isStubOutput(kept)) {
            fault("run: the " + std::to_string(kept.size()) +
                  " bytes kept are not the start of the stub's output");
        }
    }
    (void)bridge.Work->tools().poll(id->get<std::string>(), onDone::forget);
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tool_capture STUB_TOOL [BYTES]\n");
        return 2;
    }
    const std::string stub = argv[1];
    const std::string bytes = argc > 2 ? argv[2] : "200000000";
    wchar_t temp[MAX_PATH + 1];
    const std::string library =
        paths::join({text::narrow(std::wstring_view(temp, GetTempPathW(MAX_PATH + 1, temp))),
                     "reelkeep-bench-" + std::to_string(GetCurrentProcessId())});
    background work;
    Bridge bridge{{.Root = library, .Work = &work}};
    const std::string tool = toolPath(library, "ffmpeg");
    if (!fs::mkdirAll(paths::dir(tool)) ||
        !CopyFileW(text::widen(stub).c_str(), text::widen(tool).c_str(), FALSE)) {
        std::fprintf(stderr, "cannot install the stub in %s\n", library.c_str());
        return 1;
    }

    // A small job first, so the growth measured is the job's and not the first use of the code.
    captured(bridge, "1000");
    const double before = workingSetMiB();
    std::vector<double> throughRun, bare, toNul;
    const std::array<std::function<void()>, 3> contenders{
        [&] { throughRun.push_back(captured(bridge, bytes)); },
        [&] { bare.push_back(bareReader(stub, bytes)); },
        [&] { toNul.push_back(direct(stub, bytes)); },
    };
    for (int round = 0; round < rounds; ++round) {
        // Each contender goes first once.
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            contenders[(i + round) % contenders.size()]();
        }
        std::printf("round %d: run %.3f s, bare pipe reader %.3f s, null device %.3f s\n",
                    round + 1, throughRun.back(), bare.back(), toNul.back());
    }
    const double growth = peakMiB() - before;
    (void)fs::removeAll(library);

    const double ratio = median(throughRun) / median(bare);
    std::printf("%s bytes to stdout, median of %d rounds: run %.3f s, bare pipe reader %.3f s, "
                "null device %.3f s\n",
                bytes.c_str(), rounds, median(throughRun), median(bare), median(toNul));
    std::printf("run against the null device: %.2fx the time; the bare pipe reader: %.2fx\n",
                median(throughRun) / median(toNul), median(bare) / median(toNul));
    const bool small = growth < growthTargetMiB;
    std::printf("peak resident growth %.1f MiB (target under %.0f MiB): %s\n", growth,
                growthTargetMiB, small ? "met" : "MISSED");
    const bool whole = faults.empty();
    std::printf("every run delivered the stub's whole output: %s\n",
                whole ? "yes" : "NO, see above");
    const bool met = ratio <= ratioTarget && small && whole;
    std::printf("run %.2fx the bare pipe reader's time (target at most %.1fx), growth %s, "
                "output %s: %s\n",
                ratio, ratioTarget, small ? "small" : "TOO LARGE", whole ? "whole" : "CUT SHORT",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
