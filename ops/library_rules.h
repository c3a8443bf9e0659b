// The rules for library folders: recognising one, placing a new one, and judging whether a
// folder holds anything of the user's.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Whether every name is litter that never counts as content: ".DS_Store", "desktop.ini",
// "Thumbs.db" and names beginning "._", compared case-sensitively. An empty list is.
bool onlyClutter(std::span<const std::string> names);

// Whether name is that of a temporary file the program writes beside the file it becomes:
// "." + name + ".writing" or ".copying".
bool isOwnTemporaryName(std::string_view name);

// Whether the file name in the folder folderRel of a library ("" for the library folder itself)
// is one of the program's own temporary files: "." + name + ".writing" or ".copying" anywhere,
// and page sync's name + ".tmp" in the page folder "app" for a file the installation of the
// running program ships in its resources\app. A crash leaves them behind; like clutter, they
// are never carried to another place.
bool isOwnTemporary(std::string_view folderRel, std::string_view name);

// Every entry name of folder in ascending byte order, clutter included; nothing when the
// folder cannot be read (missing, not a folder, denied), which is not the same as empty.
std::optional<std::vector<std::string>> dirNames(std::string_view folder);

// The library to use in a folder the user chose: the folder itself when it is root-named or
// holds a config.json, else its "Reelkeep" sub-folder. Creates nothing.
std::string libraryIn(std::string_view chosen);

// Where a library being moved into a chosen folder goes: the folder itself only when it is
// root-named and holds nothing but clutter (or cannot be read), else its "Reelkeep"
// sub-folder. Creates nothing.
std::string newLibraryIn(std::string_view chosen);

// Deletes a library no longer in use when all it holds besides clutter is the page copy
// named "app". Failures are ignored.
void removeIfUnused(std::string_view library);
