// The steps of the choosers that their tests reach.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct IShellItemArray;

// The file-system paths of the items the file chooser answers, in order; nothing when any of
// them has no such path or cannot be read.
std::optional<std::vector<std::string>> pickedPaths(IShellItemArray *items);
