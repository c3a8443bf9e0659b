#include "ops/bridge.h"

#include "ops/add.h"
#include "ops/copy_jobs.h"
#include "ops/library_ops.h"

// Claims exactly the library ops, by exact name; everything else goes on to the tool ops.
// No edition is checked here: the two library-folder ops check it themselves.
Handled Bridge::studioOp(const std::string &op, const Request &request) {
    if (op == "addFiles") {
        return addFiles(*this, request);
    }
    if (op == "addStatus") {
        return jobStatus(*Work, field(request, "id"), true);
    }
    if (op == "moveStatus") {
        return jobStatus(*Work, field(request, "id"), false);
    }
    if (op == "chooseLibrary") {
        return chooseLibrary(*this);
    }
    if (op == "moveLibrary") {
        return moveLibrary(*this);
    }
    return std::nullopt;
}
