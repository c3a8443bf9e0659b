// The steps of finding the runtime that their tests reach.
#pragma once

#include "host/webview2_loader.h"

#include <optional>
#include <string>
#include <vector>

namespace webview2 {

using runtimeVersion = std::array<unsigned long, 4>;

// The version a runtime folder is named after ("131.0.2903.70"), or nothing.
std::optional<runtimeVersion> parseVersion(const std::wstring &name);

// The runtime DLL of the newest installed version that is recent enough and present on disk in
// the first channel that has one (the runtime, then the preview channels, or the other way
// round), or nothing when no runtime is installed.
std::optional<std::wstring> findRuntime(const std::vector<registryRoot> &roots,
                                        bool reverseChannels = false);

} // namespace webview2
