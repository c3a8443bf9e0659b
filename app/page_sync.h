// Page sync: keeps a library's copy of the page files equal to the installation's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

// Copies every top-level file of source whose name does not begin with "." into
// <library>\app, creating that folder and its parents. A file whose bytes already match is
// left untouched (its timestamps too); any other goes through name + ".tmp" and a rename, so
// a reader never sees it half written. Nothing is ever deleted. The first error stops the
// sync and is answered as the file system's own text; work done before it stays.
std::expected<void, std::string> installPage(std::string_view source, std::string_view library);
