// Text conversions: UTF-8 inside the program, UTF-16 only at the Win32 boundary.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// UTF-8 to UTF-16. A byte that does not begin a valid UTF-8 sequence becomes U+FFFD and
// consumes one byte; NUL characters are kept.
std::wstring widen(std::string_view s);

// The standard conversion for Win32 calls that take one string: as widen, but a text holding
// a NUL character is refused.
std::optional<std::wstring> widenNoNul(std::string_view s);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view s);

// NUL-terminated UTF-16 keeping embedded NULs, so one text can carry a NUL-separated list.
std::vector<wchar_t> utf16z(std::string_view s);

// Fills each "%s" of message with the next argument, unchanged. Nothing else in message is
// interpreted, and no argument is ever read as a format.
std::string format(std::string_view message, std::initializer_list<std::string_view> args);

} // namespace text
