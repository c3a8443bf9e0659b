/*
 * Brings the page files across one by one: the target folder is made, the source listed, and each
 * eligible file compared and, if different, replaced. Failures travel up as system errors and
 * become text only in the last step.
 */
#include "app/page_sync.h"

#include "platform/fs.h"
#include "platform/paths.h"

namespace {

bool synced(const fs::folderEntry &entry) {
    return !entry.dir && !entry.name.starts_with('.');
}

sysResult<> syncFile(std::string_view source, std::string_view target, std::string_view name) {
    // The source is read whole before the target is touched, so an unreadable source leaves the
    // library's copy as it was.
    auto data = fs::readFile(paths::join({source, name}));
    if (!data) {
        return std::unexpected(data.error());
    }
    const std::string targetFile = paths::join({target, name});
    // Rewriting an equal file would only move its timestamps.
    if (auto current = fs::readFile(targetFile); current && *current == *data) {
        return {};
    }
    return fs::replaceFile(targetFile, fs::temporaryName(targetFile, "", ".tmp"), *data);
}

sysResult<> syncFolder(std::string_view source, std::string_view target) {
    if (auto made = fs::mkdirAll(target); !made) {
        return made;
    }
    auto entries = fs::readDir(source);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    for (const fs::folderEntry &entry : *entries) {
        if (!synced(entry)) {
            continue;
        }
        if (auto done = syncFile(source, target, entry.name); !done) {
            return done;
        }
    }
    return {};
}

} // namespace

std::expected<void, std::string> installPage(std::string_view source, std::string_view library) {
    if (auto done = syncFolder(source, paths::join({library, "app"})); !done) {
        return std::unexpected(done.error().text());
    }
    return {};
}
