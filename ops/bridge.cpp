#include "ops/bridge.h"

#include "ops/file_ops.h"
#include "ops/jobs.h"
#include "ops/library_ops.h"
#include "ops/op_table.h"
#include "ops/page_changes.h"
#include "ops/page_errors.h"
#include "ops/tool_ops.h"
#include "platform/volumes.h"

#include <utility>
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

// The ops that answer from the program's own records, whatever became of the library's drive.
bool reachesLibrary(std::string_view name) {
    return name != "addStatus" && name != "moveStatus" && name != "chooseLibrary" &&
           name != "job" && name != "cancel";
}

// With its drive gone, each op on the library fails in a way of its own ("not found", "no
// longer there", the driver's "general failure"), every one sending the user the wrong way:
// the page is told the one thing that mends them all. Asked only once an op has failed.
pageAnswer unlessDriveGone(const libraryContext &lib, std::string_view name, pageAnswer answer) {
    if (answer || !reachesLibrary(name) || volumes::present(lib.Root)) {
        return answer;
    }
    return pageErrors::driveGone({volumes::driveOf(lib.Root)});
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
    return unlessDriveGone(*this, name, std::move(answer));
}
