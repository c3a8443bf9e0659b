// Finding the installed Evergreen WebView2 runtime and starting its environment, without the
// SDK's loader DLL: the program runs from its executable alone.
#pragma once

#include "host/webview2_objects.h"

#include <array>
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

using runtimeVersion = std::array<unsigned long, 4>;

// The version a runtime folder is named after ("131.0.2903.70"), or nothing.
std::optional<runtimeVersion> parseVersion(const std::wstring &name);

// The runtime DLL of the newest installed version that is recent enough and present on disk,
// or nothing when no runtime is installed.
std::optional<std::wstring> findRuntime(const std::vector<registryRoot> &roots);

// What a creation step gives: the object, or the error code it failed with.
template <class I> using creation = std::expected<comRef<I>, HRESULT>;

// The environment of the runtime in dll (an absolute path) with its browser data in dataFolder and
// extra browser arguments, waiting for it with the UI thread's messages pumped.
creation<Environment> createEnvironment(const std::wstring &dll, const std::wstring &dataFolder,
                                        const std::wstring &browserArguments);

// The controller of a new web view filling parent, waiting as above.
creation<Controller> createController(Environment *environment, HWND parent);

// Pumps the calling thread's messages until done() holds; false when the queue was told to quit.
bool pumpUntil(const std::function<bool()> &done);

} // namespace webview2
