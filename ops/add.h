// Adding match files: videos go into a folder's "video" sub-folder, XML timelines into its
// "xml-mirror" sub-folder, each under a free name, copied by a background task.
#pragma once

#include "ops/library.h"

#include <optional>
#include <string>
#include <vector>

// The paths of REELKEEP_TEST_PICK, split as a Windows path list, when it is set and not empty;
// nothing otherwise, and the file chooser is used.
std::optional<std::vector<std::string>> testPick();

// The addFiles op: the files picked for the folder inbox, the request's "inbox" resolved, or
// null when none is addable.
// Refused while the library is being moved and when the library folder has gone.
pageAnswer addFiles(const libraryContext &lib, const pageRequest &request,
                    const std::string &inbox);
