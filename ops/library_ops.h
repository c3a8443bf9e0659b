// The library ops: adding match files, and choosing or moving the library folder, with the
// status of the copy jobs they start. No edition is checked for the rows as such: the two
// library-folder ops check it themselves.
#pragma once

#include "ops/library.h"

#include <span>

// The library ops' rows of the op table.
std::span<const op> libraryOps();

// Asks for a folder and switches the library to it; studio only.
pageAnswer chooseLibrary(const libraryContext &lib, const pageRequest &request);
// Asks for a place and moves the whole library there in a copy job; studio only.
pageAnswer moveLibrary(const libraryContext &lib, const pageRequest &request);
