// The slow-path library move (another volume, so every file is copied through the staging
// folder, each put on the disk before it is placed) against copying the same tree with
// CopyFileW calls, each target then flushed as the move's copies are, in files per second (the
// tree holds thousands of small files, so what each file costs shows), rounds alternating so
// neither gains from going second; and how steadily the job's progress grows, seen by polling
// it as the page does.
//   bench_library_move.exe SOURCE COPIES TARGET_FOLDER
// SOURCE is the library the CopyFileW copy reads; COPIES holds one identical library per round
// and one more (hard links of SOURCE), each consumed by one move; TARGET_FOLDER lies on another
// volume.
//
// The timed rounds poll at about a page's pace: polls every 10 ms made the move's own time swing
// by up to 3x under Wine (each wake-up of the polling thread competes with the copying thread's
// calls into the Wine server). A stall is judged against the time one chunk takes, about 100 ms
// here, which such polls cannot resolve, so the last library is moved once more, untimed, polled
// every 5 ms, and its polls alone judge the progress.
#include "bench/durable.h"
#include "ops/copy_jobs.h"
#include "ops/move/move.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <shellapi.h>

namespace {

using steadyClock = std::chrono::steady_clock;

constexpr std::int64_t chunk = 0x800000;
constexpr double mib = 1 << 20;

[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

double since(steadyClock::time_point start) {
    return std::chrono::duration<double>(steadyClock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

struct treeSize {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

// What a robocopy-like tool does when its copies must survive a power cut: every folder
// created, every file copied with CopyFileW and flushed.
treeSize copyTree(const std::string &from, const std::string &to) {
    if (!CreateDirectoryW(text::widen(to).c_str(), nullptr)) {
        die("CreateDirectoryW " + to);
    }
    treeSize size;
    const auto entries = fs::readDir(from);
    if (!entries) {
        die(entries.error().text());
    }
    for (const fs::folderEntry &entry : *entries) {
        const std::string src = paths::join({from, entry.name});
        const std::string dst = paths::join({to, entry.name});
        if (entry.dir) {
            const treeSize inner = copyTree(src, dst);
            size.files += inner.files;
            size.bytes += inner.bytes;
            continue;
        }
        if (!CopyFileW(text::widen(src).c_str(), text::widen(dst).c_str(), FALSE) ||
            !flushed(dst)) {
            die("CopyFileW and flush " + src);
        }
        size.files += 1;
        size.bytes += fs::stat(dst).value_or(fs::fileStatus{}).size;
    }
    return size;
}

struct poll {
    double at; // seconds since the move started
    std::int64_t copied;
    std::int64_t total;
};

struct moveRun {
    double seconds;
    std::int64_t total;
    std::vector<poll> polls;
};

constexpr std::chrono::milliseconds pagePace{100};
constexpr std::chrono::milliseconds watchPace{5};

// Starts the move and polls its job by id through the table, as a page does, every pause until
// it is done. The move's time ends when it asks for the switch, not at the poll that sees it
// done.
moveRun timeMove(const std::string &library, const std::string &target,
                 std::chrono::milliseconds pause) {
    std::promise<steadyClock::time_point> called;
    std::future<steadyClock::time_point> switched = called.get_future();
    background owner;
    const auto start = steadyClock::now();
    // The switch step runs at once, as the UI thread of an idle page would run it.
    std::optional<moveRecordHold> hold = moveRecordHold::take();
    if (!hold) {
        die("another move holds the move record");
    }
    const std::string id = startMove(owner, library, target, {}, std::move(*hold),
                                     [&called](const std::string &, switchStep step) {
                                         called.set_value(steadyClock::now());
                                         step.settled(step.ready());
                                     });
    moveRun run{};
    for (;;) {
        const pageAnswer status = jobStatus(owner, id, false);
        if (!status) {
            die(status.error());
        }
        run.polls.push_back({since(start), status->at("copied").get<std::int64_t>(),
                             status->at("total").get<std::int64_t>()});
        if (status->at("done").get<bool>()) {
            if (status->contains("error")) {
                die(status->at("error").get<std::string>());
            }
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    run.seconds = std::chrono::duration<double>(switched.get() - start).count();
    run.total = run.polls.back().total;
    return run;
}

// When the walk had summed the plan, when the last byte was copied and when the job ended.
void printPhases(const moveRun &run) {
    double planned = 0, copied = 0;
    for (const poll &p : run.polls) {
        if (planned == 0 && p.total > 0) {
            planned = p.at;
        }
        if (copied == 0 && p.total > 0 && p.copied == p.total) {
            copied = p.at;
        }
    }
    std::printf("  move: planned after %.2f s, copied after %.2f s, done after %.2f s\n", planned,
                copied, run.seconds);
}

// Whether copied ever fell, and the longest time it stood still while bytes were outstanding.
struct steadiness {
    bool backwards = false;
    double longestStall = 0;
};

steadiness judge(const std::vector<poll> &polls) {
    steadiness s;
    for (std::size_t i = 1; i < polls.size(); ++i) {
        s.backwards = s.backwards || polls[i].copied < polls[i - 1].copied;
    }
    std::size_t since = 0;
    for (std::size_t i = 1; i < polls.size(); ++i) {
        const bool outstanding = polls[i].total > 0 && polls[i].copied < polls[i].total;
        if (!outstanding || polls[i].copied != polls[since].copied || polls[since].total == 0) {
            since = i;
            continue;
        }
        s.longestStall = std::max(s.longestStall, polls[i].at - polls[since].at);
    }
    return s;
}

// The first way in which the tree at copy differs from the one at original (names, kinds and
// bytes), or nothing.
std::optional<std::string> difference(const std::string &original, const std::string &copy) {
    const auto want = fs::readDir(original);
    const auto have = fs::readDir(copy);
    if (!want || !have) {
        return (want ? have.error() : want.error()).text();
    }
    const auto sameEntry = [](const fs::folderEntry &a, const fs::folderEntry &b) {
        return a.name == b.name && a.dir == b.dir;
    };
    if (!std::ranges::equal(*want, *have, sameEntry)) {
        return copy + " does not hold the same names as " + original;
    }
    for (const fs::folderEntry &entry : *want) {
        const std::string from = paths::join({original, entry.name});
        const std::string to = paths::join({copy, entry.name});
        if (entry.dir) {
            if (auto inner = difference(from, to)) {
                return inner;
            }
            continue;
        }
        const auto a = fs::readFile(from);
        const auto b = fs::readFile(to);
        if (!a || !b || *a != *b) {
            return to + " differs from " + from;
        }
    }
    return std::nullopt;
}

void clear(const std::string &path) {
    if (auto removed = fs::removeAll(path); !removed) {
        die(removed.error().text());
    }
}

} // namespace

int main() {
    // The arguments as Windows has them, whatever the code page.
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4) {
        die("usage: bench_library_move.exe SOURCE COPIES TARGET_FOLDER");
    }
    const std::string source = text::narrow(argv[1]);
    const std::string copies = text::narrow(argv[2]);
    const std::string targets = text::narrow(argv[3]);
    const std::string plainTarget = paths::join({targets, "plain"});
    const std::string moveTarget = paths::join({targets, "moved", "Reelkeep"});
    const auto libraries = fs::readDir(copies);
    if (!libraries || libraries->empty()) {
        die("no libraries to move in " + copies);
    }
    const int rounds = int(libraries->size()) - 1;
    if (rounds < 1) {
        die("a timed round and the watched move need two libraries in " + copies);
    }
    if (auto made = fs::mkdirAll(targets); !made) {
        die(made.error().text());
    }
    std::vector<double> plainSeconds, moveSeconds;
    std::vector<std::string> faults;
    treeSize tree;
    double slowestChunk = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto plain = [&] {
            const auto start = steadyClock::now();
            tree = copyTree(source, plainTarget);
            plainSeconds.push_back(since(start));
            clear(plainTarget);
        };
        const auto move = [&] {
            const std::string library = paths::join({copies, (*libraries)[round].name});
            const moveRun run = timeMove(library, moveTarget, pagePace);
            printPhases(run);
            moveSeconds.push_back(run.seconds);
            // A move that renamed instead of copying counts nothing and proves nothing here.
            if (run.total > 0) {
                slowestChunk =
                    std::max(slowestChunk, double(chunk) / double(run.total) * run.seconds);
            } else {
                faults.push_back("round " + std::to_string(round + 1) + ": nothing was copied");
            }
            if (auto differs = difference(source, moveTarget)) {
                faults.push_back("round " + std::to_string(round + 1) + ": " + *differs);
            }
            clear(paths::dir(moveTarget));
        };
        if (round % 2 == 0) {
            plain();
            move();
        } else {
            move();
            plain();
        }
        std::printf("  round %d: CopyFileW+flush %.2f s, move %.2f s\n", round + 1,
                    plainSeconds.back(), moveSeconds.back());
    }
    const moveRun watched =
        timeMove(paths::join({copies, (*libraries)[rounds].name}), moveTarget, watchPace);
    if (auto differs = difference(source, moveTarget)) {
        faults.push_back("the watched move: " + *differs);
    }
    clear(paths::dir(moveTarget));
    const steadiness s = judge(watched.polls);
    const double files = double(tree.files);
    const double plainTime = median(plainSeconds);
    const double moveTime = median(moveSeconds);
    const double ratio = plainTime / moveTime;
    std::printf("tree: %.0f files, %.0f MiB\n", files, double(tree.bytes) / mib);
    std::printf("CopyFileW+flush tree copy  median %6.0f files/s, %6.1f MiB/s over %d rounds\n",
                files / plainTime, double(tree.bytes) / mib / plainTime, rounds);
    std::printf("library move (slow path)   median %6.0f files/s, %6.1f MiB/s over %d rounds\n",
                files / moveTime, double(tree.bytes) / mib / moveTime, rounds);
    std::printf("per file: CopyFileW+flush %.0f us, move %.0f us\n", plainTime / files * 1e6,
                moveTime / files * 1e6);
    std::printf("progress (a move of its own, %zu polls, %lld ms between them): %s; longest "
                "stall %.1f ms, one 8 MiB chunk at the slowest timed round's rate %.1f ms\n",
                watched.polls.size(), static_cast<long long>(watchPace.count()),
                s.backwards ? "went BACKWARDS" : "never went backwards", s.longestStall * 1000,
                slowestChunk * 1000);
    for (const std::string &f : faults) {
        std::printf("moved library: %s\n", f.c_str());
    }
    const bool copied = faults.empty();
    const bool steady = copied && !s.backwards && s.longestStall <= slowestChunk;
    const bool met = ratio >= 0.9 && steady;
    std::printf("library move %.2fx a CopyFileW+flush loop in files per second (target at least "
                "0.90x), "
                "%s, progress %s: %s\n",
                ratio, copied ? "every file copied whole" : "NOT A WHOLE COPY",
                steady ? "steady" : "NOT steady", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
