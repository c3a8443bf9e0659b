#include "platform/fs_native.h"

#include "platform/detail/fs.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

// Renames, the retry while another program holds the target, and new content put in place
// through a temporary file.
namespace fs {

namespace {

sysResult<> moveEntry(std::string_view from, std::string_view to, DWORD flags) {
    if (hasNul(from) || hasNul(to)) {
        return std::unexpected(renameError(from, to, ERROR_INVALID_NAME));
    }
    aboutToChange();
    if (!MoveFileExW(win32Path(from).c_str(), win32Path(to).c_str(),
                     flags | MOVEFILE_WRITE_THROUGH)) {
        return std::unexpected(renameError(from, to, GetLastError()));
    }
    if (const auto &renamed = dataWatched().renamed) {
        renamed(std::string(from), std::string(to));
    }
    return {};
}

// Access denied also answers a rename onto a folder or a read-only file, which no wait mends;
// only onto a plain existing file may it be another program's brief hold.
bool mayBeHeldBriefly(DWORD code, std::string_view target) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return true;
    }
    if (code != ERROR_ACCESS_DENIED || hasNul(target)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(win32Path(target).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// A scanner usually lets go within tens of milliseconds; a thumbnailer of a large video may
// take a second or more.
constexpr DWORD firstPause = 10;
constexpr DWORD longestPause = 250;
constexpr DWORD allPauses = 2000;

} // namespace

sysResult<> rename(std::string_view from, std::string_view to) {
    return moveEntry(from, to, MOVEFILE_REPLACE_EXISTING);
}

sysResult<> renameNoReplace(std::string_view from, std::string_view to) {
    return moveEntry(from, to, 0);
}

sysResult<> retryWhileHeld(const std::function<sysResult<>()> &attempt,
                           const std::function<void(DWORD)> &pause, std::string_view target) {
    DWORD paused = 0;
    DWORD next = firstPause;
    for (;;) {
        auto outcome = attempt();
        if (outcome || paused == allPauses || !mayBeHeldBriefly(outcome.error().code, target)) {
            return outcome;
        }
        const DWORD wait = std::min(next, allPauses - paused);
        pause(wait);
        paused += wait;
        next = std::min(next * 2, longestPause);
    }
}

sysResult<> renameRetrying(std::string_view from, std::string_view to) {
    return retryWhileHeld([&] { return rename(from, to); }, Sleep, to);
}

sysResult<> renameNoReplaceRetrying(std::string_view from, std::string_view to) {
    return retryWhileHeld([&] { return renameNoReplace(from, to); }, Sleep, to);
}

std::string temporaryName(std::string_view target, std::string_view prefix,
                          std::string_view suffix) {
    std::string name(prefix);
    name += paths::base(target);
    name += suffix;
    return paths::join({paths::dir(target), name});
}

std::string writersTemporaryName(std::string_view target) {
    static std::atomic<unsigned long> written{0};
    char writer[40];
    std::snprintf(writer, sizeof writer, ".%lx-%lx.writing", GetCurrentProcessId(), ++written);
    return temporaryName(target, ".", writer);
}

sysResult<> replaceThrough(const std::string &temporary, const fileStep &fill,
                           const fileStep &place) {
    if (auto filled = fill(temporary); !filled) {
        // A part written to a full disk would keep it full; the removal's own failure would
        // only hide the error that matters.
        static_cast<void>(remove(temporary));
        return filled;
    }
    return place(temporary);
}

fileStep renameOnto(std::string_view target) {
    return [target = std::string(target)](const std::string &temporary) {
        return renameRetrying(temporary, target);
    };
}

sysResult<> replaceFile(std::string_view target, const std::string &temporary,
                        std::string_view data) {
    return replaceThrough(
        temporary, [data](const std::string &path) { return writeFile(path, data); },
        renameOnto(target));
}

} // namespace fs
