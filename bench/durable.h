// What the benchmarks' durable anchors share: a copy the program places must survive a power
// cut, so the loops it is judged against put each target's data on the disk too.
#pragma once

#include "platform/text.h"

#include <string>

#include <windows.h>

// The target's data put on the disk.
inline bool flushed(const std::string &path) {
    const HANDLE file = CreateFileW(text::widen(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = FlushFileBuffers(file) != 0;
    return CloseHandle(file) && ok;
}
