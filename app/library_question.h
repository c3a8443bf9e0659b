// Which library start-up opens when the settings name one: the saved library, asked about while
// another window moves it or when it is gone.
#pragma once

#include "ops/questions.h"

#include <optional>
#include <string>

// The saved library, or the one the user picked instead of a missing one; nothing when the user
// quit. The settings are read again before each look, so that a move another window finished
// meanwhile, or a drive plugged in, counts. A picked library is remembered even though it may
// not exist yet.
std::optional<std::string> savedOrPicked(questions &ask);
