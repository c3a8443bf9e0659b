// The tool ops: running ffmpeg and ffprobe as jobs inside the library, host facts, and showing
// a library item in Explorer.
#pragma once

#include <string>
#include <string_view>

#include "ops/bridge.h"

// The library's own copy of a tool: Root\tools\bin\<name>.exe.
std::string toolPath(std::string_view root, std::string_view name);

// The machine identifier in the studio edition; "" in pocket, where the registry is not read.
std::string studioMachine(const Bridge &bridge);

namespace toolops {

// Starts a tool as a hidden child process in the library and answers its job id.
Answer run(const Bridge &bridge, const Request &request);

// Host facts for the page.
Answer info(const Bridge &bridge, const Request &request);

// Shows a library item selected in Explorer.
Answer reveal(const Bridge &bridge, const Request &request);

} // namespace toolops
