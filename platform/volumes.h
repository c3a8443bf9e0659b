// The volume a path lies on: where it is, whether it is there, and what file system it has.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace volumes {

// The root of the volume holding path as the system names it ("E:\", a folder a volume is
// mounted on, "\\server\share\"); the path's own drive or share root when the system cannot
// tell, as for a drive that is gone.
std::string rootOf(std::string_view path);

// The volume holding path as the user knows it: "E:", a mount folder, "\\server\share".
std::string driveOf(std::string_view path);

// Whether the volume holding path is there: its drive letter or share mapped, and its file
// system answering. A pulled stick, a card reader without its card and an unreachable share
// are not.
bool present(std::string_view path);

// The name the file system of the volume holding path gives itself ("NTFS", "exFAT", "FAT32",
// "FAT"); "" when it cannot be read.
std::string fileSystemName(std::string_view path);

// Tells fileSystemName the name of a volume by its root, in place of the system, where it
// answers one. Windows names each file system as it is; Wine calls every drive NTFS, so tests
// of what only other file systems refuse name theirs here. The shipped program installs none.
using fileSystemNamer = std::function<std::optional<std::string>(std::string_view root)>;
void nameFileSystems(fileSystemNamer namer);

} // namespace volumes
