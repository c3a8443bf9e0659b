// reelkeep-headless.exe: the whole program with the page and the user on standard input and
// output instead of a window and dialogs.
#include "app/questions_headless.h"
#include "app/startup.h"
#include "entry/crash_points.h"
#include "entry/test_file_systems.h"
#include "host/headless.h"

#include <windows.h>

#include <objbase.h>

int wmain() {
    // As Reelkeep.exe: DLLs come from the system folder only.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    watchCrashPoints();
    nameTestFileSystems();
    const auto ask = protocolQuestions();
    startUp({.ask = *ask,
             .createHost = [](const host::hostOptions &options)
                 -> std::expected<std::unique_ptr<host::pageHost>, host::startFailure> {
                 return headless::createHost(options);
             }});
    endOfRun();
    reportChanges();
    headless::lineProtocol::get().exit(0);
    return 0;
}
