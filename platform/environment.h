// The process's environment variables, as Windows keeps them (names without regard to case).
#pragma once

#include <string>
#include <string_view>

// The variable's value; "" when it is unset.
std::string environment(std::string_view name);

// The running executable's full path; "" when Windows cannot tell.
std::string executablePath();

// The path of name in the program's own folder of the user's roaming AppData
// (%AppData%\Reelkeep Desktop), where the settings and the records beside them live; "" when
// AppData is unset.
std::string roamingFile(std::string_view name);
