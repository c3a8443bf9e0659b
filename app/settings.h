// The saved settings: which folder the studio edition uses as its library, per Windows user.
#pragma once

#include <expected>
#include <string>
#include <string_view>

// <AppData>\Reelkeep Desktop\settings.json, or "" when AppData is unset or empty.
std::string settingsFile();

// The remembered library, or "" when there is none or the file does not decode.
std::string savedLibrary();

// Writes the library into the settings file, creating its folder. The file is replaced whole:
// a reader never sees it emptied or cut short.
std::expected<void, std::string> rememberLibrary(std::string_view library);
