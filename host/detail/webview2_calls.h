// The steps of the WebView2 host's page calls that their tests reach.
#pragma once

#include "host/bindings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webview2 {

// The Windows path a file: URL names, its percent-escapes decoded; nothing for any other URL.
std::optional<std::string> filePath(std::string_view url);

// The message that settles call id of the document that drew token.
std::string replyMessage(std::uint64_t id, const std::optional<std::string> &token,
                         const host::callReply &reply);

} // namespace webview2
