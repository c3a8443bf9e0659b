// Finding the installed Evergreen WebView2 runtime and starting its environment, without the
// SDK's loader DLL: the program runs from its executable alone.
#pragma once

#include "host/webview2_objects.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace webview2 {

// A registry root the runtime's installer writes to, and the view to read it in.
struct registryRoot {
    HKEY key;
    REGSAM view;
};

// Machine-wide first (the installer's 32-bit view), then per-user.
std::vector<registryRoot> installRoots();

// Where an administrator's policies for the runtime are: machine-wide, then per-user.
std::vector<registryRoot> policyRoots();

// What managed machines and the platform use to point programs at a runtime: policy (the first
// root that sets it, for this program's file name or for every program) before the process's
// WEBVIEW2_* variables. Empty or false when nothing sets it.
struct runtimeOverrides {
    std::wstring browserFolder; // a fixed-version runtime's folder
    std::wstring dataFolder;
    bool reverseChannels = false; // look at preview channels first
};

runtimeOverrides readOverrides(const std::vector<registryRoot> &policies,
                               const std::wstring &exeName);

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

// What a creation step gives: the object, or the error code it failed with.
template <class I> using creation = std::expected<comRef<I>, HRESULT>;

// The environment of the runtime in dll (an absolute path) with its browser data in dataFolder and
// extra browser arguments, waiting for it with the UI thread's messages pumped.
creation<Environment> createEnvironment(const std::wstring &dll, const std::wstring &dataFolder,
                                        const std::wstring &browserArguments,
                                        runtimeKind kind = installedRuntime);

// The controller of a new web view filling parent, waiting as above.
creation<Controller> createController(Environment *environment, HWND parent);

// Pumps the calling thread's messages until done() holds; false when the queue was told to quit.
bool pumpUntil(const std::function<bool()> &done);

} // namespace webview2
