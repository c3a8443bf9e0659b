// The stub programs built beside the tests (tests/stubs/<name>.cpp), standing in for the tools.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

inline std::string stubPath(std::string_view name) {
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    return paths::join({paths::dir(text::narrow(std::wstring_view(self, n))),
                        "stub_" + std::string(name) + ".exe"});
}

// Copies a stub to target, creating the folders on the way.
inline bool installStub(std::string_view name, const std::string &target) {
    return fs::mkdirAll(paths::dir(target)) &&
           CopyFileW(text::widen(stubPath(name)).c_str(), text::widen(target).c_str(), FALSE);
}
