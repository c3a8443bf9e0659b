// The one op table: every op family's rows by name. A name given twice is a fault of the
// program, refused when the table is built rather than one row silently shadowing the other.
#pragma once

#include "ops/library.h"

#include <initializer_list>
#include <map>
#include <span>
#include <string_view>

using opTable = std::map<std::string_view, const op *>;

// The families' rows by name; throws std::logic_error naming an op that two rows share.
opTable makeOpTable(std::initializer_list<std::span<const op>> families);
