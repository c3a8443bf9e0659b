// The tool ops: running ffmpeg and ffprobe as jobs inside the library, host facts, and showing
// a library item in Explorer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ops/library.h"

// The tool ops' rows of the op table.
std::span<const op> toolOps();

// The machine identifier in the studio edition; "" in pocket, where the registry is not read.
std::string studioMachine(const libraryContext &lib);

namespace toolops {

// Starts a tool as a hidden child process in the library and answers its job id.
pageAnswer run(const libraryContext &lib, const pageRequest &request);

// The status of a tool job; a finished job is answered once, with its exit code, and forgotten.
pageAnswer job(const libraryContext &lib, const pageRequest &request);

// Terminates a running job's process with exit code 1; true whatever the id.
pageAnswer cancel(const libraryContext &lib, const pageRequest &request);

// Host facts for the page.
pageAnswer info(const libraryContext &lib, const pageRequest &request);

// Shows the library item at path selected in Explorer.
pageAnswer reveal(const libraryContext &lib, const pageRequest &request, const std::string &path);

} // namespace toolops
