// The nine core file operations that Handle answers itself.
#pragma once

#include "ops/bridge.h"
#include "platform/fs.h"

#include <string_view>

namespace fileops {

Answer dir(const Bridge &bridge, const Request &request);
Answer file(const Bridge &bridge, const Request &request);
Answer list(const Bridge &bridge, const Request &request);
Answer read(const Bridge &bridge, const Request &request);
Answer write(const Bridge &bridge, const Request &request);
Answer stat(const Bridge &bridge, const Request &request);
Answer copy(const Bridge &bridge, const Request &request);
Answer move(const Bridge &bridge, const Request &request);
Answer remove(const Bridge &bridge, const Request &request);

} // namespace fileops
