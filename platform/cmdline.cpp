#include "platform/cmdline.h"

namespace cmdline {
namespace {

// The parsers split arguments at blanks and tabs only; a quotation mark changes their state,
// and an empty text vanishes unless it is quoted.
bool needsQuotes(std::string_view s) {
    return s.empty() || s.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// The program's name is read up to the closing quotation mark with no escapes at all, so it is
// only enclosed, never escaped (a Windows file name cannot hold a quotation mark).
std::string quoteProgram(std::string_view program) {
    if (!needsQuotes(program)) {
        return std::string(program);
    }
    std::string out = "\"";
    out += program;
    out.push_back('"');
    return out;
}

} // namespace

std::string quote(std::string_view argument) {
    return needsQuotes(argument) ? enclose(argument) : std::string(argument);
}

// Backslashes are literal except in a run that ends at a quotation mark: there 2n backslashes
// stand for n, and 2n+1 for n followed by a literal quotation mark. The closing quotation mark
// we add counts too, so a run at the end of the text is doubled as well.
std::string enclose(std::string_view argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(2 * backslashes + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, '\\');
    out.push_back('"');
    return out;
}

std::string build(std::string_view program, std::span<const std::string> arguments) {
    std::string line = quoteProgram(program);
    for (const std::string &argument : arguments) {
        line.push_back(' ');
        line += quote(argument);
    }
    return line;
}

} // namespace cmdline
