// The copies into the library as their tests and benchmarks reach them.
#pragma once

#include "platform/error.h"

#include <string_view>

struct copyJob;

// copyCountingThen, placing the copy at dst by a rename that replaces an existing file there.
sysResult<> copyCounting(std::string_view src, std::string_view dst, copyJob &job);
