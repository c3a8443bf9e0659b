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

// The runtime's release channels, as bits of a set: the runtime itself, then the preview
// channels from the most stable on.
enum releaseChannel : unsigned {
    stableChannel = 1,
    betaChannel = 2,
    devChannel = 4,
    canaryChannel = 8,
    everyChannel = 15
};

// What users and managed machines use to point programs at a runtime. Each setting comes from
// its WEBVIEW2_* variable when that is set, else from policy: the first root that sets it, for
// this program's application user model id, its file name, or every program ("*", which never
// sets the data folder). Empty, false or every channel when nothing sets it.
struct runtimeOverrides {
    std::wstring browserFolder; // a fixed-version runtime's folder
    std::wstring dataFolder;
    std::wstring browserArguments; // policy's, to follow the program's own
    bool reverseChannels = false;  // look at preview channels first
    unsigned releaseChannels = everyChannel;
};

// For this process, under the application user model id it set for itself, if any.
runtimeOverrides readOverrides(const std::vector<registryRoot> &policies,
                               const std::wstring &exeName);
runtimeOverrides readOverrides(const std::vector<registryRoot> &policies,
                               const std::wstring &exeName, const std::wstring &appUserModelId);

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
