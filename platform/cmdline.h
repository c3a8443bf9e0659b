// Windows command lines built so that the program's own parser (CommandLineToArgvW and the C
// runtime's) sees every argument unchanged: blanks, quotation marks, trailing backslashes and
// empty texts included.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cmdline {

// One argument, quoted and escaped only where needed.
std::string quote(std::string_view argument);

// One argument, always quoted and escaped: for programs that split their command line at
// more than blanks, as Explorer splits at commas and equals signs outside quotation marks.
std::string enclose(std::string_view argument);

// The program followed by its arguments, each quoted, separated by single blanks.
std::string build(std::string_view program, std::span<const std::string> arguments);

} // namespace cmdline
