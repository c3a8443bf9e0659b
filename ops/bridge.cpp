#include "ops/bridge.h"

#include "ops/file_ops.h"
#include "ops/library_ops.h"
#include "ops/tool_ops.h"

#include <map>
#include <span>

namespace {

// The one op table: every family's rows, by name.
const std::map<std::string_view, const op *> &opTable() {
    static const auto table = [] {
        std::map<std::string_view, const op *> byName;
        for (const std::span<const op> family : {fileOps(), libraryOps(), toolOps()}) {
            for (const op &row : family) {
                byName.emplace(row.name, &row);
            }
        }
        return byName;
    }();
    return table;
}

} // namespace

pageAnswer Bridge::Handle(const pageRequest &request) {
    const std::string name = field(request, "op");
    const auto found = opTable().find(name);
    if (found == opTable().end()) {
        return std::unexpected(fail("Error", "unknown operation %s", {name}));
    }
    return found->second->answer(*this, request);
}
