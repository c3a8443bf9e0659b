// Reelkeep.exe: the page in a WebView2 window, the user asked through the Windows shell. The
// web view and the shell's dialogs need the UI thread to be a single-threaded COM apartment
// before anything else runs.
#include "app/questions_gui.h"
#include "app/startup.h"
#include "host/webview2_host.h"
#include "host/webview2_links.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

namespace {

// Hands a link to the shell as any program does, in the process the window started for it: COM
// as the shell asks for it, and a crash inside the shell ending this process quietly, without
// Windows' report box.
BOOL WINAPI shellOpen(SHELLEXECUTEINFOW *execute) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    return ShellExecuteExW(execute);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // In the pocket edition the program's folder is the library, which the page writes to: no
    // DLL is ever loaded from there, nor from the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Started by the window to open one link: that, and nothing else (no window, no library).
    if (const auto handed = webview2::handOver(GetCommandLineW(), shellOpen)) {
        return *handed;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The installer gives the shortcuts the same one, so that pinned and running windows group
    // as one in the taskbar.
    SetCurrentProcessExplicitAppUserModelID(L"ReelkeepSoftware.ReelkeepDesktop");
    const auto ask = shellQuestions();
    startUp({.ask = *ask, .createHost = webview2::createHost});
    return 0;
}
