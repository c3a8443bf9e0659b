// The headless protocol's lines as its tests and benchmarks reach them.
#pragma once

#include "host/bindings.h"
#include "host/headless.h"

#include <string>
#include <string_view>

namespace headless {

// Reads one line; calls counts the call lines read so far and numbers this one.
inputLine parseInput(std::string_view line, int &calls);
// As parseInput, for a line the caller gives up: a large string in it becomes the value's own
// without being copied (jsonparse::parseTaking).
inputLine takeInput(std::string &line, int &calls);

// The line that resolves or rejects call number n with reply.
std::string replyLine(int n, const host::callReply &reply);

// The event line for ev, invalid UTF-8 in its texts replaced.
std::string eventLine(const event &ev);

} // namespace headless
