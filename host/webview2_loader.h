// Starting the runtime's environment and a web view's controller, without the SDK's loader DLL:
// the program runs from its executable alone.
#pragma once

#include "host/webview2_objects.h"
#include "host/webview2_runtime_search.h"

#include <expected>
#include <functional>
#include <string>

namespace webview2 {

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
