// The glue shared by every host: how one page call of a bound function is answered, and how a
// dispatched closure runs.
#pragma once

#include "host/host.h"

#include <functional>
#include <string>
#include <string_view>

namespace host {

// The outcome of one call: the promise resolves with the JSON text in payload, or rejects
// with the error text in payload.
struct callReply {
    bool ok = false;
    std::string payload;
};

// Answers one call of fn with argsJson, the JSON text of the call's argument array: exactly
// one argument, a JSON object or null (null arrives as an empty map); the value encoded with
// object keys in ascending order and invalid UTF-8 replaced by U+FFFD.
callReply call(const binding &fn, std::string_view argsJson);

// Runs a closure from the dispatch queue. One that throws ends neither the loop nor the closures
// queued after it (nothing may unwind through the system's message dispatch); it leaves a line
// in the debugger's output.
void runDispatched(const std::function<void()> &fn);

} // namespace host
