// Copy throughput of copyCounting, which puts its copy on the disk before it places it, against
// the durable anchor on the same file: CopyFileW followed by FlushFileBuffers of the target.
// Beside them CopyFileW alone (what the system's cache accepts) and a bare read and write loop
// with the flush (the disk's durable write rate). Rounds alternate so no contender gains from
// going second; the time a status poll takes while a copy runs; every copy compared with its
// source once timed. Or one timed copy, for the script's cold-cache rounds (it drops the page
// cache between processes and compares the copies itself).
//   bench_copy_counting.exe SOURCE WORKFOLDER              warm rounds and status polls
//   bench_copy_counting.exe --once CONTENDER SOURCE TARGET one copy; prints its seconds
// Paths are in the system code page; CONTENDER is CopyFileW+flush or copyCounting.
#include "bench/durable.h"
#include "ops/copy_jobs.h"
#include "ops/detail/copy_jobs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using steadyClock = std::chrono::steady_clock;

constexpr int rounds = 5;
constexpr double pollTarget = 1000;
constexpr double durableTarget = 0.95;

double seconds(const std::function<bool()> &run) {
    const auto start = steadyClock::now();
    if (!run()) {
        std::fprintf(stderr, "copy failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(steadyClock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

bool copyFileW(const std::string &src, const std::string &dst) {
    return CopyFileW(text::widen(src).c_str(), text::widen(dst).c_str(), FALSE) != 0;
}

bool durableCopyFileW(const std::string &src, const std::string &dst) {
    return copyFileW(src, dst) && flushed(dst);
}

bool counting(const std::string &src, const std::string &dst) {
    copyJob job;
    return copyCounting(src, dst, job).has_value();
}

// A bare ReadFile/WriteFile loop whose data is then put on the disk: with the counting copy's
// 8 MiB it shows the disk's durable write rate, what any durable copy of a file in memory
// costs at least; with CopyFileW's 64 KiB under Wine it shows what the chunk size costs.
bool plainLoop(const std::string &src, const std::string &dst, std::size_t chunk) {
    auto in = fs::openFile::openRead(src);
    auto out = fs::openFile::create(dst);
    if (!in || !out) {
        return false;
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
    for (;;) {
        const auto n = in->read({buffer.get(), chunk});
        if (!n) {
            return false;
        }
        if (*n == 0) {
            return out->flush().has_value();
        }
        if (!out->write({buffer.get(), *n})) {
            return false;
        }
    }
}

// Whether two files hold the same bytes, read side by side in 8 MiB pieces.
bool sameBytes(const std::string &a, const std::string &b) {
    constexpr std::size_t piece = 8 << 20;
    auto first = fs::openFile::openRead(a);
    auto second = fs::openFile::openRead(b);
    if (!first || !second) {
        return false;
    }
    const auto one = std::make_unique_for_overwrite<char[]>(piece);
    const auto two = std::make_unique_for_overwrite<char[]>(piece);
    for (;;) {
        const auto n = first->read({one.get(), piece});
        const auto m = second->read({two.get(), piece});
        if (!n || !m || *n != *m || !std::equal(one.get(), one.get() + *n, two.get())) {
            return false;
        }
        if (*n == 0) {
            return true;
        }
    }
}

// Copies that differ from their source, by contender; none is timed.
std::vector<std::string> wrongCopies;

void checkCopy(const char *name, const std::string &src, const std::string &dst) {
    if (!sameBytes(src, dst)) {
        wrongCopies.emplace_back(name);
    }
}

struct contender {
    const char *name;
    std::function<bool(const std::string &, const std::string &)> copy;
    std::vector<double> seconds;
};

void compareThroughput(const std::string &src, const std::string &work, double mib) {
    const std::string dst = paths::join({work, "copy.bin"});
    std::vector<contender> contenders{
        {"CopyFileW+flush", durableCopyFileW, {}},
        {"copyCounting", counting, {}},
        {"CopyFileW", copyFileW, {}},
        {"loop+flush, 8 MiB", [](auto &s, auto &d) { return plainLoop(s, d, 8 << 20); }, {}},
        {"loop+flush, 64 KiB", [](auto &s, auto &d) { return plainLoop(s, d, 64 << 10); }, {}},
    };
    std::vector<std::size_t> order(contenders.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 shuffler(1);
    for (int round = 0; round < rounds; ++round) {
        // A new order each round, so no contender always runs right after the same other one
        // (and inherits the file system's clean-up of its deleted copy).
        std::ranges::shuffle(order, shuffler);
        for (const std::size_t i : order) {
            contender &c = contenders[i];
            c.seconds.push_back(seconds([&] { return c.copy(src, dst); }));
            checkCopy(c.name, src, dst);
            DeleteFileW(text::widen(dst).c_str());
        }
    }
    const double reference = mib / median(contenders[0].seconds);
    for (const contender &c : contenders) {
        const double rate = mib / median(c.seconds);
        const auto [fastest, slowest] = std::ranges::minmax(c.seconds);
        std::printf("%-20s median %7.1f MiB/s, slowest %7.1f, fastest %7.1f (spread %.0f%%), "
                    "%.2fx CopyFileW+flush\n",
                    c.name, rate, mib / slowest, mib / fastest,
                    (slowest - fastest) / median(c.seconds) * 100, rate / reference);
    }
    std::printf("the disk's durable write rate (a bare write loop, then the flush): %.1f MiB/s "
                "in 8 MiB pieces, %.1f MiB/s in 64 KiB pieces\n",
                mib / median(contenders[3].seconds), mib / median(contenders[4].seconds));
    const double ratio = median(contenders[0].seconds) / median(contenders[1].seconds);
    std::printf("warm cache, %d rounds each: copyCounting %.2fx CopyFileW+flush, the durable "
                "anchor (target at least %.2fx): %s\n",
                rounds, ratio, durableTarget, ratio >= durableTarget ? "met" : "MISSED");
}

// Polls the job as the page does, by id through the table, while its copy runs.
void measurePolls(const std::string &src, const std::string &work) {
    const std::string dst = paths::join({work, "polled.bin"});
    background owner;
    auto [id, job] = newCopyJob(owner);
    std::thread copy([&, job] {
        const auto copied = copyCounting(src, dst, *job);
        const std::string error = copied ? std::string() : copied.error().text();
        job->finish(copied ? nullptr : &error);
    });
    std::vector<double> micros;
    for (;;) {
        const auto start = steadyClock::now();
        const pageAnswer status = jobStatus(owner, id, false);
        micros.push_back(
            std::chrono::duration<double, std::micro>(steadyClock::now() - start).count());
        if (!status || status->at("done").get<bool>()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    copy.join();
    checkCopy("copyCounting, polled", src, dst);
    DeleteFileW(text::widen(dst).c_str());
    std::ranges::sort(micros);
    const double median = micros[micros.size() / 2];
    std::printf("status poll during a copy: %zu polls, median %.1f us, 99th percentile %.1f us, "
                "max %.1f us (target: median under %.0f us): %s\n",
                micros.size(), median, micros[micros.size() * 99 / 100], micros.back(), pollTarget,
                median < pollTarget ? "met" : "MISSED");
}

void reportCopies() {
    for (const std::string &name : wrongCopies) {
        std::printf("a copy by %s differs from its source\n", name.c_str());
    }
    std::printf("every copy identical to its source: %s\n", wrongCopies.empty() ? "met" : "MISSED");
}

} // namespace

// One copy of src to dst by the named contender; its seconds on standard output.
int once(const std::string &name, const std::string &src, const std::string &dst) {
    if (name != "CopyFileW+flush" && name != "copyCounting") {
        std::fprintf(stderr, "unknown contender %s\n", name.c_str());
        return 2;
    }
    const auto copy = name == "CopyFileW+flush" ? durableCopyFileW : counting;
    std::printf("%.3f\n", seconds([&] { return copy(src, dst); }));
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--once") {
        return once(argv[2], argv[3], argv[4]);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_copy_counting SOURCE WORKFOLDER\n"
                             "       bench_copy_counting --once CONTENDER SOURCE TARGET\n");
        return 2;
    }
    const std::string src = argv[1];
    const std::string work = argv[2];
    const auto size = fs::stat(src);
    if (!size) {
        std::fprintf(stderr, "%s\n", size.error().text().c_str());
        return 1;
    }
    const double mib = static_cast<double>(size->size) / (1 << 20);
    std::printf("source: %.0f MiB\n", mib);
    measurePolls(src, work);
    compareThroughput(src, work, mib);
    reportCopies();
    return 0;
}
