#include "host/glue.h"

#include <windows.h>

namespace host {

void runDispatched(const std::function<void()> &fn) {
    try {
        fn();
    } catch (...) {
        OutputDebugStringW(L"Reelkeep: a queued task failed with an exception\n");
    }
}

} // namespace host
