#include "ops/add.h"

#include "ops/copy_jobs.h"
#include "ops/detail/add.h"
#include "ops/drive_limits.h"
#include "ops/page_errors.h"
#include "ops/questions.h"
#include "ops/reserved_name.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Texts the user sees.
constexpr std::string_view pickTitle = "Choose match videos (and their XMLs, if you have them)";
constexpr std::string_view stopped = "Adding was stopped.";

constexpr std::array<std::string_view, 3> videoExts{".mov", ".mp4", ".m4v"};

std::string lowerASCII(std::string_view s) {
    std::string lower(s);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool isVideoExt(std::string_view ext) {
    return std::ranges::find(videoExts, lowerASCII(ext)) != videoExts.end();
}

std::string subFolderFor(std::string_view ext) {
    return isVideoExt(ext) ? "video" : "xml-mirror";
}

std::int64_t totalSize(const std::vector<std::string> &sources) {
    std::int64_t total = 0;
    for (const std::string &source : sources) {
        if (const auto status = fs::stat(source)) {
            total += status->size;
        }
    }
    return total;
}

// The library the files go to, and the folder inside it.
struct destination {
    std::string root;
    std::string folder;
};

// Why the first source that the destination's drive cannot store cannot go there. Such a file
// refuses the whole add before anything is copied: the user learns at once, and is not left to
// find which of the files chosen together (a match's video and its timeline) came in.
std::optional<std::string> firstUnstorable(const std::vector<std::string> &sources,
                                           const destination &to) {
    for (const std::string &source : sources) {
        const auto status = fs::stat(source);
        if (!status) {
            continue;
        }
        if (const auto refused = unstorableIn(to.folder, status->size)) {
            return refused->message(paths::base(source));
        }
    }
    return std::nullopt;
}

// Copies one source into its sub-folder of the destination under a free name, recording the
// name once its bytes are in place.
sysResult<> addOne(const std::string &source, const destination &to, const heldNames &names,
                   copyJob &job, stopToken stop) {
    const std::string ext = paths::ext(source);
    const std::string target = paths::join({to.folder, subFolderFor(ext)});
    if (auto made = makeFolderIn(to.root, target); !made) {
        return made;
    }
    const std::string base = paths::base(source);
    reservedName name(names, target, base.substr(0, base.size() - ext.size()), ext);
    const auto place = [&name](const std::string &temporary) { return name.placeFrom(temporary); };
    for (;;) {
        auto copied = copyCountingThen(source, name.path(), job, place, stop);
        if (copied) {
            break;
        }
        // Placing takes the next name itself; only the temporary file can be taken here.
        if (!nameTaken(copied.error().code)) {
            return copied;
        }
        name.skip();
    }
    job.appendName(paths::base(name.path()));
    return {};
}

// Runs on its own thread; it touches only its job, the sources, the destination and the names
// the program's adds hold, which it shares with its owner. A stop asked for ends it, within a
// file as well, each file then being either wholly in place or not there at all. The claim on
// the library is dropped when it returns.
void addTask(const std::vector<std::string> &sources, const destination &to, const heldNames &names,
             copyJob &job, stopToken stop) {
    job.setTotal(totalSize(sources));
    if (const auto refused = firstUnstorable(sources, to)) {
        job.finish(&*refused);
        return;
    }
    for (const std::string &source : sources) {
        auto added = stop.stopRequested() ? sysResult<>{} : addOne(source, to, names, job, stop);
        if (stop.stopRequested()) {
            const std::string error(stopped);
            job.finish(&error);
            return;
        }
        if (!added) {
            const std::string error = added.error().text();
            job.finish(&error);
            return;
        }
    }
    job.finish();
}

} // namespace

bool isAddable(std::string_view path) {
    const std::string ext = paths::ext(path);
    return isVideoExt(ext) || lowerASCII(ext) == ".xml";
}

std::optional<std::vector<std::string>> testPick() {
    const std::string list = environment("REELKEEP_TEST_PICK");
    if (list.empty()) {
        return std::nullopt;
    }
    return paths::splitList(list);
}

std::string startAdd(background &owner, std::vector<std::string> sources, std::string root,
                     std::string folder, libraryWork work) {
    auto [id, job] = newCopyJob(owner);
    owner.startCopy([sources = std::move(sources),
                     to = destination{std::move(root), std::move(folder)}, names = owner.names(),
                     job = std::move(job), work = std::move(work)](stopToken stop) {
        addTask(sources, to, names, *job, std::move(stop));
    });
    return id;
}

pageAnswer addFiles(const libraryContext &lib, const pageRequest &, const std::string &inbox) {
    // A move brings across the page's own changes, not an add's copies: none may start while
    // it runs.
    std::optional<libraryWork> work = lib.Work->claims().add();
    if (!work) {
        return pageErrors::moving();
    }
    if (!lib.present()) {
        return pageErrors::libraryGone();
    }
    std::optional<std::vector<std::string>> picked = testPick();
    if (!picked) {
        picked = lib.Ask->pickFiles(lib.Owner, std::string(pickTitle));
    }
    std::vector<std::string> sources;
    std::ranges::copy_if(*picked, std::back_inserter(sources), isAddable);
    if (sources.empty()) {
        return json(nullptr);
    }
    return json(startAdd(*lib.Work, std::move(sources), lib.Root, inbox, std::move(*work)));
}
