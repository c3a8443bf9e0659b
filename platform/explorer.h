// Explorer, started to show an item.
#pragma once

#include <string>

// Starts Explorer with path selected; returns at once and ignores every failure.
void revealInFileManager(const std::string &path);
