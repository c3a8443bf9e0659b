// The core ops: the nine file operations and root.
#pragma once

#include "ops/library.h"
#include "platform/fs.h"

#include <span>
#include <string>
#include <string_view>

// The core ops' rows of the op table.
std::span<const op> fileOps();

// "file", "directory", or "" when nothing can be examined there; links followed.
std::string kind(std::string_view path);

namespace fileops {

Answer root(const libraryContext &lib, const Request &request);
Answer dir(const libraryContext &lib, const Request &request);
Answer file(const libraryContext &lib, const Request &request);
Answer list(const libraryContext &lib, const Request &request);
Answer read(const libraryContext &lib, const Request &request);
Answer write(const libraryContext &lib, const Request &request);
Answer stat(const libraryContext &lib, const Request &request);
Answer copy(const libraryContext &lib, const Request &request);
Answer move(const libraryContext &lib, const Request &request);
Answer remove(const libraryContext &lib, const Request &request);

} // namespace fileops
