// The steps of the file unit that its tests reach.
#pragma once

#include "platform/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include <windows.h>

namespace fs {

// The retry of fs::renameRetrying and fs::renameNoReplaceRetrying onto target: attempt until it
// succeeds, fails for a reason no wait can mend or the pauses are spent, with pause(milliseconds)
// between attempts; the last outcome.
sysResult<> retryWhileHeld(const std::function<sysResult<>()> &attempt,
                           const std::function<void(DWORD)> &pause, std::string_view target);

// The buffer a copy of a file of size bytes reads into: one chunk (8 MiB) for a large file,
// just past the size for a smaller one (so the end still shows as an empty read), and never
// below 64 KiB, so that a file that grows while it is copied does not crawl.
std::size_t copyBufferFor(std::int64_t size);

} // namespace fs
