// The core ops: the nine file operations and root.
#pragma once

#include "ops/library.h"

#include <span>
#include <string>
#include <string_view>

// The core ops' rows of the op table.
std::span<const op> fileOps();

// What a path names, links followed: nothing when nothing can be examined there.
enum class entryKind { none, file, directory };
entryKind kind(std::string_view path);

// The kind as the page spells it: "file", "directory", or "" for none.
std::string_view kindName(entryKind found);
