// Reelkeep.exe: the page in a WebView2 window, the user asked through the Windows shell. The
// web view and the shell's dialogs need the UI thread to be a single-threaded COM apartment
// before anything else runs.
#include "app/questions_gui.h"
#include "app/startup.h"
#include "host/webview2_host.h"

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // In the pocket edition the program's folder is the library, which the page writes to: no
    // DLL is ever loaded from there, nor from the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The installer gives the shortcuts the same one, so that pinned and running windows group
    // as one in the taskbar.
    SetCurrentProcessExplicitAppUserModelID(L"ReelkeepSoftware.ReelkeepDesktop");
    const auto ask = shellQuestions();
    startUp({.ask = *ask, .createHost = webview2::createHost});
    return 0;
}
