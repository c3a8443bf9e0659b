// Finding the WebView2 runtime to start: a fixed-version runtime an override points at, or the
// Evergreen runtime the updater installed, channel by channel.
#pragma once

#include "host/webview2_overrides.h"
#include "host/webview2_registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webview2 {

// Where the runtime's installer writes: machine-wide first (the installer's 32-bit view), then
// per-user.
std::vector<registryRoot> installRoots();

// The kind of runtime, as the creation export takes it.
enum runtimeKind : std::int32_t { installedRuntime = 0, fixedRuntime = 1 };

struct runtimeLocation {
    std::wstring dll;
    runtimeKind kind = installedRuntime;
};

// The runtime to start: the fixed-version runtime in the overriding folder when one is set
// (relative to exeDir), and nothing when that folder holds none, as the platform's loader
// does; else the installed runtime findRuntime finds.
std::optional<runtimeLocation> locateRuntime(const runtimeOverrides &overrides,
                                             const std::vector<registryRoot> &roots,
                                             const std::wstring &exeDir);

} // namespace webview2
