// The Recycle Bin, reached through the shell's file operation object so that nothing it cannot
// take is deleted for good.
#pragma once

#include <string>

// Whether path lies on a volume that may have a Recycle Bin: a fixed local drive. Elsewhere (a
// removable drive, a network share, a drive that cannot be asked) the shell deletes for good.
bool recyclable(const std::string &path);

// Sends a file or folder to the Recycle Bin, showing nothing. Where the bin cannot take it, or
// the shell offers no way to make sure it does, it is left alone, complete. Whether it went.
bool recycle(const std::string &path);
