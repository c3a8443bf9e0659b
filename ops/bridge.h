// The bridge, the ops layer's entry: every page request enters Handle, is looked up by its op in
// the one op table, and is answered with one value or one error. The table's rows come from the
// op families: the core file ops (ops/file_ops.h), the library ops (ops/library_ops.h) and the
// tool ops (ops/tool_ops.h); each op receives the library context (ops/library.h). Work that
// outlives a call runs as a job (ops/copy_jobs.h, ops/tool_jobs.h).
#pragma once

#include "ops/library.h"

struct Bridge : libraryContext {
    pageAnswer Handle(const pageRequest &request);
};
