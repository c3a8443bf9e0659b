// The web view host of Reelkeep.exe: a window with the WebView2 control.
#pragma once

#include "host/host.h"

#include <expected>
#include <memory>

namespace webview2 {

// Creates the host, or tells why the web view cannot be started.
std::expected<std::unique_ptr<host::pageHost>, host::startFailure>
createHost(const host::hostOptions &options);

} // namespace webview2
