// The journal of the program's own temporary files: a crash or a kill leaves a temporary file
// where it was being written, and on a drive the program may never write to again, so each one
// is named in a journal beside the settings before it is made, and the next start removes what
// no running copy of the program holds. One entry file per temporary, each written by one writer
// alone and held open by it while its temporary is in flight.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace temporaries {

// <AppData>\Reelkeep Desktop\temporaries, or "" when AppData is unset or empty.
std::string journalFolder();

// Names temporary in the journal for as long as it lives. Made before the temporary is created
// and dropped after it is placed or removed; an entry whose temporary is still there when it is
// dropped (a placing that failed) stays for the next start. Without a journal folder, or when the
// entry cannot be written, the temporary goes unjournaled: that costs only a leftover.
class entry {
public:
    explicit entry(const std::string &temporary);
    ~entry();
    entry(const entry &) = delete;
    entry &operator=(const entry &) = delete;

private:
    std::string temporary_;
    std::string path_;
    std::optional<fs::openFile> held_;
};

// Goes through the journal in folder: a temporary it names is removed when it is one of the
// program's own ("." + name + ".copying" or ".writing"), a plain file and held by no running
// copy; its entry is dropped then, and also when no such file is there. An entry still held by
// its writer, or naming a drive that is not present now, is kept.
void reclaim(std::string_view folder);

} // namespace temporaries
