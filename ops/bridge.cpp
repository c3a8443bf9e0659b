#include "ops/bridge.h"

#include "ops/file_ops.h"
#include "ops/jobs.h"
#include "ops/library_ops.h"
#include "ops/op_table.h"
#include "ops/page_changes.h"
#include "ops/page_errors.h"
#include "ops/tool_ops.h"

#include <vector>

namespace {

const opTable &ops() {
    static const opTable table = makeOpTable({fileOps(), libraryOps(), toolOps()});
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
// the change it stands for. Without an owner of jobs no move runs, and nothing listens.
void noteChanges(const libraryContext &lib, const pageRequest &request, std::string_view name) {
    if (lib.Work == nullptr) {
        return;
    }
    for (const std::string_view key : changedFields(name)) {
        if (const auto path = lib.resolve(field(request, key))) {
            lib.Work->changes().note(*path);
        }
    }
}

} // namespace

pageAnswer Bridge::Handle(const pageRequest &request) {
    const std::string name = field(request, "op");
    const auto found = ops().find(name);
    if (found == ops().end()) {
        return pageErrors::unknownOperation({name});
    }
    pageAnswer answer = found->second->answer(*this, request);
    noteChanges(*this, request, name);
    return answer;
}
