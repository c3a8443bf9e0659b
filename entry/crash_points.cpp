#include "entry/crash_points.h"

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// The exit code of a process ended at its crash point.
constexpr UINT crashed = 99;

std::atomic<long> changes{0};

// Where the run ends (0: nowhere), and whether as a power cut.
long crashAt = 0;
bool powerCut = false;
bool watching = false;

// The same file however the program spelled it: the \\?\ form and letter case aside.
std::string keyOf(std::string path) {
    if (path.starts_with("\\\\?\\")) {
        path.erase(0, 4);
    }
    std::ranges::transform(path, path.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return path;
}

// The data written and not yet flushed, by file: what a power cut would lose. Also the record
// of events a test reads, written by the system's own calls, so that it is neither counted as
// a change nor watched.
class unflushedData {
public:
    explicit unflushedData(const std::string &eventsFile) {
        if (!eventsFile.empty()) {
            events_.reset(CreateFileW(text::widen(eventsFile).c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }

    void wrote(const std::string &file, std::int64_t at, std::size_t length) {
        const std::lock_guard lock(mu_);
        auto [it, fresh] = files_.try_emplace(keyOf(file), span{file, at, at});
        it->second.start = std::min(it->second.start, at);
        it->second.end = std::max(it->second.end, at + static_cast<std::int64_t>(length));
        note("wrote\t" + file);
    }

    void flushed(const std::string &file) {
        const std::lock_guard lock(mu_);
        files_.erase(keyOf(file));
        note("flushed\t" + file);
    }

    // A file renamed takes what it has not flushed along; so does every file in a folder.
    void renamed(const std::string &from, const std::string &to) {
        const std::lock_guard lock(mu_);
        const std::string old = keyOf(from);
        std::vector<std::pair<std::string, span>> moved;
        for (auto it = files_.begin(); it != files_.end();) {
            if (it->first == old || it->first.starts_with(old + "\\")) {
                span data = it->second;
                data.path =
                    to + data.path.substr(data.path.size() - (it->first.size() - old.size()));
                moved.emplace_back(keyOf(data.path), data);
                it = files_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto &[key, data] : moved) {
            files_.insert_or_assign(key, data);
        }
        note("renamed\t" + from + "\t" + to);
    }

    void change(long n) {
        const std::lock_guard lock(mu_);
        note("change\t" + std::to_string(n) + "\t" + std::to_string(files_.size()));
    }

    // What a power cut leaves of each file written since its last flush: its name and size,
    // the written part zeros.
    void lose() {
        const std::lock_guard lock(mu_);
        for (const auto &[key, data] : files_) {
            zero(data);
        }
    }

private:
    struct span {
        std::string path;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };

    static void zero(const span &data) {
        const HANDLE h = CreateFileW(fs::win32Path(data.path).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return;
        }
        LARGE_INTEGER size{};
        if (GetFileSizeEx(h, &size)) {
            const std::int64_t end = std::min(data.end, size.QuadPart);
            const std::vector<char> zeros(64 << 10, '\0');
            for (std::int64_t at = data.start; at < end;) {
                const auto piece =
                    static_cast<DWORD>(std::min<std::int64_t>(end - at, zeros.size()));
                OVERLAPPED where{};
                where.Offset = static_cast<DWORD>(at);
                where.OffsetHigh = static_cast<DWORD>(at >> 32);
                DWORD put = 0;
                if (!WriteFile(h, zeros.data(), piece, &put, &where) || put == 0) {
                    break;
                }
                at += put;
            }
        }
        CloseHandle(h);
    }

    void note(const std::string &line) {
        if (events_) {
            const std::string text = line + "\n";
            DWORD put = 0;
            WriteFile(events_.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        }
    }

    std::mutex mu_;
    std::map<std::string, span> files_;
    ownedHandle events_;
};

unflushedData &watched() {
    // Lives as long as the process: the watchers may be heard until its very end.
    static unflushedData data(environment("REELKEEP_TEST_EVENTS"));
    return data;
}

// The n-th moment the run may end at.
void point(long n) {
    watched().change(n);
    if (n == crashAt) {
        if (powerCut) {
            watched().lose();
        }
        TerminateProcess(GetCurrentProcess(), crashed);
    }
}

} // namespace

void watchCrashPoints() {
    const std::string at = environment("REELKEEP_TEST_CRASH_AT");
    (void)std::from_chars(at.data(), at.data() + at.size(), crashAt);
    if (crashAt <= 0 && environment("REELKEEP_TEST_CHANGES").empty() &&
        environment("REELKEEP_TEST_EVENTS").empty()) {
        return;
    }
    powerCut = environment("REELKEEP_TEST_POWER_CUT") == "1";
    watching = true;
    unflushedData &data = watched();
    fs::watchData({
        .wrote = [&data](const std::string &file, std::int64_t offset,
                         std::size_t length) { data.wrote(file, offset, length); },
        .flushed = [&data](const std::string &file) { data.flushed(file); },
        .renamed = [&data](const std::string &from,
                           const std::string &to) { data.renamed(from, to); },
    });
    fs::watchChanges([] { point(++changes); });
}

void endOfRun() {
    if (watching) {
        point(changes.load() + 1);
    }
}

void reportChanges() {
    const std::string file = environment("REELKEEP_TEST_CHANGES");
    if (file.empty()) {
        return;
    }
    const long counted = changes.load();
    fs::watchChanges({});
    fs::watchData({});
    (void)fs::writeFile(file, std::to_string(counted));
}
