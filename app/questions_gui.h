// How Reelkeep.exe asks the user: the Windows shell's choosers and boxes, and Explorer.
#pragma once

#include "ops/questions.h"

#include <memory>

std::unique_ptr<questions> shellQuestions();
