// The steps of the machine's identity that its tests reach.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

// A string value (REG_SZ or REG_EXPAND_SZ, as stored, not expanded) of a key under root,
// read through the 64-bit view of the registry; none on any failure or for another type.
std::optional<std::string> registryText(HKEY root, const std::wstring &key,
                                        const std::wstring &value);
