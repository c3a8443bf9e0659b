// What the drive a copy goes to cannot store, found before a byte is copied: a copy that learns
// it at its last chunk has cost the user minutes, and its error names a hidden temporary file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The drive of a volume that cannot store a file, and its file system.
struct unstorable {
    std::string drive;      // "F:", as driveOf names it
    std::string fileSystem; // "FAT32"

    // Why the file named name cannot go there, as the page reads it after "Error: ".
    std::string message(std::string_view name) const;
};

// Whether the volume holding folder cannot store a file of size bytes: FAT and FAT32 hold none
// of 4 GiB or more.
std::optional<unstorable> unstorableIn(std::string_view folder, std::int64_t size);
