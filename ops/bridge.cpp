#include "ops/bridge.h"

#include "ops/file_ops.h"
#include "ops/library_ops.h"
#include "ops/page_changes.h"
#include "ops/tool_ops.h"

#include <map>
#include <span>
#include <vector>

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

// The request fields that name what each op changing the library may have changed.
std::vector<std::string_view> changedFields(std::string_view name) {
    if (name == "dir" || name == "file" || name == "write" || name == "remove") {
        return {"path"};
    }
    if (name == "copy") {
        return {"to"};
    }
    if (name == "move") {
        return {"from", "to"};
    }
    return {};
}

// Noted once the op has acted, so that a move copying meanwhile never takes the note before
// the change it stands for.
void noteChanges(const libraryContext &lib, const pageRequest &request, std::string_view name) {
    for (const std::string_view key : changedFields(name)) {
        if (const auto path = lib.resolve(field(request, key))) {
            pageChanges::note(*path);
        }
    }
}

} // namespace

pageAnswer Bridge::Handle(const pageRequest &request) {
    const std::string name = field(request, "op");
    const auto found = opTable().find(name);
    if (found == opTable().end()) {
        return std::unexpected(fail("Error", "unknown operation %s", {name}));
    }
    pageAnswer answer = found->second->answer(*this, request);
    noteChanges(*this, request, name);
    return answer;
}
