// Reelkeep.exe: the GUI program. The web view and the shell's dialogs need the
// UI thread to be a single-threaded COM apartment before anything else runs.
#include "app/startup.h"

#include <windows.h>

#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // In the pocket edition the program's folder is the library, which the page writes to: no
    // DLL is ever loaded from there, nor from the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    startUp();
    return 0;
}
