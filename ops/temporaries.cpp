#include "ops/temporaries.h"

#include "ops/library_rules.h"
#include "platform/environment.h"
#include "platform/paths.h"

#include <atomic>
#include <cstdio>

namespace temporaries {

namespace {

// Unique among writers: this process's id and a count of its own, and a name that an earlier
// process with the same id left behind is skipped, never written over.
sysResult<fs::openFile> newEntryFile(const std::string &folder, std::string &path) {
    static std::atomic<unsigned long> made{0};
    for (;;) {
        char name[40];
        std::snprintf(name, sizeof name, "%lx-%lx", GetCurrentProcessId(), ++made);
        path = paths::join({folder, name});
        auto file = fs::openFile::createNew(path);
        if (file || file.error().code != ERROR_FILE_EXISTS) {
            return file;
        }
    }
}

// Whether the entry is done with: its temporary is gone, or what it names is not the program's
// to remove. A temporary still held, or on a drive that is not present, keeps it.
bool settle(const std::string &temporary) {
    if (!paths::isAbs(temporary) || !isOwnTemporaryName(paths::base(temporary))) {
        return true;
    }
    const std::string drive(paths::volumeName(temporary));
    if (!fs::exists(drive + "\\")) {
        return false;
    }
    const auto removed = fs::removeUnheldFile(temporary);
    return removed || removed.error().code != ERROR_SHARING_VIOLATION;
}

} // namespace

std::string journalFolder() {
    return roamingFile("temporaries");
}

entry::entry(const std::string &temporary) : temporary_(temporary) {
    const std::string folder = journalFolder();
    if (folder.empty() || !fs::mkdirAll(folder)) {
        return;
    }
    auto file = newEntryFile(folder, path_);
    if (!file) {
        return;
    }
    held_ = std::move(*file);
    // The entry must be on the disk before the temporary it names can be.
    if (!held_->write(temporary) || !held_->flush()) {
        held_.reset();
        static_cast<void>(fs::remove(path_));
    }
}

entry::~entry() {
    if (!held_) {
        return;
    }
    held_.reset();
    if (!fs::exists(temporary_)) {
        static_cast<void>(fs::remove(path_));
    }
}

void reclaim(std::string_view folder) {
    const auto entries = fs::readDir(folder);
    if (!entries) {
        return;
    }
    for (const fs::folderEntry &listed : *entries) {
        if (listed.dir || listed.link) {
            continue;
        }
        const std::string path = paths::join({folder, listed.name});
        const auto named = fs::readFile(path);
        // An entry its writer still holds is never dropped here: removeUnheld refuses it, and
        // what it names is either held too or not made yet.
        if (named && settle(*named)) {
            static_cast<void>(fs::removeUnheld(path));
        }
    }
}

} // namespace temporaries
