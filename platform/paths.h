// Lexical Windows paths in UTF-8 text: nothing here touches the file system.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paths {

bool isSeparator(char c);

// p with every separator turned into Windows' own, or into the slash of URLs.
std::string withBackslashes(std::string_view p);
std::wstring withBackslashes(std::wstring_view p);
std::string withSlashes(std::string_view p);

// Length of the volume name at the front: "C:" or "\\server\share"; 0 when there is none.
std::size_t volumeNameLength(std::string_view p);
std::string_view volumeName(std::string_view p);

// The shortest equivalent path by the Windows rules: the volume name kept, backslashes
// written, empty and "." elements dropped, ".." removing the element before it (never
// climbing above the root), no trailing separator except at a root. "" cleans to ".".
std::string clean(std::string_view p);

// The non-empty elements joined with backslashes, then cleaned; "" when all are empty.
std::string join(std::initializer_list<std::string_view> elements);

// The last element: trailing separators dropped, the volume name removed; a root gives a
// single backslash and "" gives ".".
std::string base(std::string_view p);

// Everything but the last element, cleaned.
std::string dir(std::string_view p);

// The last element's extension from its last dot, dot included; "" when it has none.
std::string ext(std::string_view p);

// A volume name followed by a separator (C:\x, C:/x), or a text beginning with two
// separators (a network path).
bool isAbs(std::string_view p);

// Equality ignoring letter case (Unicode simple case folding, as the file system compares).
bool equalFold(std::string_view a, std::string_view b);

// Whether two paths name the same place once cleaned, ignoring letter case.
bool samePath(std::string_view a, std::string_view b);

// Whether candidate is folder itself or lies below it: both cleaned, then compared element by
// element from the front ignoring letter case. Different volumes, or one path rooted and the
// other not, are never inside each other.
bool within(std::string_view folder, std::string_view candidate);

// What Windows makes of an absolute path when it opens it, by its own full-path rules: ".. "
// read as "..", trailing dots and blanks dropped, "con.txt" turned into a device. "" when
// Windows refuses the path. Like the rest here it touches no file.
std::string opened(std::string_view p);

// Whether candidate lies within folder both as written and as Windows opens the two: a path the
// program reaches on the page's word is inside only when it is inside in both forms.
bool withinAsOpened(std::string_view folder, std::string_view candidate);

// When candidate is within folder: its elements below folder, joined with backslashes ("" for
// folder itself).
std::optional<std::string> below(std::string_view folder, std::string_view candidate);

// The \\?\ form of an absolute path, which Windows takes exactly as written, so that a name it
// would otherwise rewrite (one ending in a dot or a space) is reached as it is. A path already
// in that form stays as it is.
std::string verbatim(std::string_view p);

// A text with every \\?\ prefix taken out again, as the user writes paths.
std::string readable(std::string_view text);

// The entries of a path list such as PATH: cut at each semicolon outside double quotes, the
// quotes then dropped (they only enclose semicolons); empty entries stay.
std::vector<std::string> splitList(std::string_view list);

} // namespace paths
