// The steps of adding match files that their tests reach.
#pragma once

#include "ops/jobs.h"
#include "ops/work.h"

#include <string>
#include <string_view>
#include <vector>

// A video (.mov, .mp4, .m4v) or an XML file, whatever the letter case of its extension.
bool isAddable(std::string_view path);

// Starts the add task for sources into folder, which lies in the library root, on a thread of
// owner's and answers its copy job's id at once; work is held until the task ends. Folders
// missing below root are made, but a root that has gone is not made again: the job fails.
std::string startAdd(background &owner, std::vector<std::string> sources, std::string root,
                     std::string folder, libraryWork work);
