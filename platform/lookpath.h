// Finding a program the way a shell finds a command, minus the folders a stranger can write
// to: only the absolute entries of PATH are searched, never the current folder nor the
// program's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lookpath {

// The absolute folders of a PATH-style list, in order. Entries are separated by semicolons;
// quotation marks enclose parts holding semicolons and are dropped.
std::vector<std::string> folders(std::string_view list);

// The full path of the first file named file in the folders of the PATH variable, or "".
std::string find(std::string_view file);

} // namespace lookpath
