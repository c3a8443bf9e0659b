// The steps of the search for an installed runtime that its tests reach.
#pragma once

#include "host/webview2_runtime_search.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace webview2 {

using runtimeVersion = std::array<unsigned long, 4>;

// The version a runtime folder is named after ("131.0.2903.70"), or nothing.
std::optional<runtimeVersion> parseVersion(const std::wstring &name);

// The runtime DLL of the first channel, in search order and within the allowed set, that has a
// runtime recent enough and present on disk, looked for machine-wide before per user (the
// newest such version in that root), or nothing when none is installed. The search order is
// the runtime, then the preview channels, or the other way round.
std::optional<std::wstring> findRuntime(const std::vector<registryRoot> &roots,
                                        bool reverseChannels = false,
                                        unsigned channels = everyChannel);

} // namespace webview2
