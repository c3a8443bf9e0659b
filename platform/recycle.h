// The Recycle Bin.
#pragma once

#include <string>

// Whether path lies on a volume with a Recycle Bin: a fixed local drive. Elsewhere (a removable
// drive, a network share, a drive that cannot be asked) the shell deletes for good instead.
bool recyclable(const std::string &path);

// Sends a file or folder to the Recycle Bin, showing nothing; where there is none it is left
// alone.
void recycle(const std::string &path);
