// The program's start-up sequence, shared by Reelkeep.exe and reelkeep-headless.exe. What
// differs between the two, the web view host and the way the user is asked, is the shell each
// entry point hands it.
#pragma once

#include "host/host.h"
#include "ops/questions.h"

#include <expected>
#include <functional>
#include <memory>

struct shell {
    questions &ask;
    std::function<std::expected<std::unique_ptr<host::pageHost>, host::startFailure>(
        const host::hostOptions &)>
        createHost;
};

// Runs the whole program on the calling thread (the UI thread, already a single-threaded COM
// apartment) until the window is closed; always ends normally.
void startUp(const shell &program);
