// The process's environment variables, as Windows keeps them (names without regard to case).
#pragma once

#include <string>
#include <string_view>

// The variable's value; "" when it is unset.
std::string environment(std::string_view name);

// The running executable's full path; "" when Windows cannot tell.
std::string executablePath();
