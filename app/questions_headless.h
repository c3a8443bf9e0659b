// How reelkeep-headless.exe asks the user: each chooser and question becomes a question on the
// line protocol, each box and Explorer an event. An answer of the wrong shape, or input that
// ends before the answer, counts as Cancel, as closing the dialog would.
#pragma once

#include "ops/questions.h"

#include <memory>

std::unique_ptr<questions> protocolQuestions();
