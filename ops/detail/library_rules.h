// The steps of the library folder rules that their tests reach.
#pragma once

#include <string_view>

// Whether a folder name, trimmed of white space and ignoring case, is "reelkeep" or
// "tapewise".
bool isRootName(std::string_view name);
