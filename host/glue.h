// The glue shared by every host: how a dispatched closure runs.
#pragma once

#include <functional>

namespace host {

// Runs a closure from the dispatch queue. One that throws ends neither the loop nor the closures
// queued after it (nothing may unwind through the system's message dispatch); it leaves a line
// in the debugger's output.
void runDispatched(const std::function<void()> &fn);

} // namespace host
