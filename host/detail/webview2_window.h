// The placing of the WebView2 host's window, for the window and its tests.
#pragma once

#include <windows.h>

namespace webview2 {

// Where a window of the given outer size goes in a monitor's work area: shrunk to fit it, so
// that all of it shows, and centred in it, or kept at from when it is not to be centred.
RECT fitIn(const RECT &area, SIZE outer, bool centre, POINT from);

} // namespace webview2
