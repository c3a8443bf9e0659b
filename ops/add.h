// Adding match files: videos go into a folder's "video" sub-folder, XML timelines into its
// "xml-mirror" sub-folder, each under a free name, copied by a background task.
#pragma once

#include "ops/jobs.h"
#include "ops/library.h"
#include "ops/work.h"
#include "platform/fs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A video (.mov, .mp4, .m4v) or an XML file, whatever the letter case of its extension.
bool isAddable(std::string_view path);

// The paths of REELKEEP_TEST_PICK, split as a Windows path list, when it is set and not empty;
// nothing otherwise, and the file chooser is used.
std::optional<std::vector<std::string>> testPick();

// Starts the add task for sources into folder, which lies in the library root, on a thread of
// owner's and answers its copy job's id at once; work is held until the task ends. Folders
// missing below root are made, but a root that has gone is not made again: the job fails.
std::string startAdd(background &owner, std::vector<std::string> sources, std::string root,
                     std::string folder, libraryWork work);

// The addFiles op: the files picked for the folder inbox, the request's "inbox" resolved, or
// null when none is addable.
// Refused while the library is being moved and when the library folder has gone.
pageAnswer addFiles(const libraryContext &lib, const pageRequest &request,
                    const std::string &inbox);

// The first free name "stem ext", "stem 2ext", "stem 3ext"... in folder, held for this process
// until dropped, so that adds of this process running at once never pick the same name. Nothing
// counts as free while anything of that name exists on disk. Other programs are kept apart by
// the file system alone: the temporary file is made exclusively and placing never replaces.
class reservedName {
public:
    reservedName(std::string folder, std::string stem, std::string ext);
    reservedName(const reservedName &) = delete;
    reservedName &operator=(const reservedName &) = delete;
    ~reservedName();

    const std::string &path() const { return path_; }

    // Renames temporary to the reserved name without ever replacing a file; when something
    // took the name since it was reserved, the next free name is reserved and tried instead.
    sysResult<> placeFrom(const std::string &temporary);

    // Gives the name up for the next free one, for when another copy is writing its temporary
    // file.
    void skip();

private:
    // Holds the first name from number first on that is neither held nor on disk.
    void reserveFrom(int first);
    void release();
    // The name with number n: the plain name for 1, "stem n" + ext after it.
    std::string candidate(int n) const;

    std::string folder_;
    std::string stem_;
    std::string ext_;
    int number_ = 1;
    std::string path_;
};
