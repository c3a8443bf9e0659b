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
