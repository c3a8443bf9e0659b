// The registry roots the runtime's installers and administrators write to, and reading a text
// from them, shared by the search for the runtime and the reading of its overrides.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace webview2 {

// A registry root, and the view to read it in.
struct registryRoot {
    HKEY key;
    REGSAM view;
};

// The text value under subkey of root (expanded when it was written with variables in it), or
// nothing when it is missing or not text.
std::optional<std::wstring> readString(const registryRoot &root, const std::wstring &subkey,
                                       const wchar_t *value);

} // namespace webview2
