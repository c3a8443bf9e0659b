// The core ops: the nine file operations and root.
#pragma once

#include "ops/library.h"

#include <span>
#include <string>
#include <string_view>

// The core ops' rows of the op table.
std::span<const op> fileOps();

// "file", "directory", or "" when nothing can be examined there; links followed.
std::string kind(std::string_view path);
