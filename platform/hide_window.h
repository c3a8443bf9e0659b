// Child processes without windows.
#pragma once

#include <windows.h>

// Hides the window of a process about to be started: STARTF_USESHOWWINDOW with SW_HIDE in
// startup, CREATE_NO_WINDOW in creationFlags.
void hideWindow(STARTUPINFOW &startup, DWORD &creationFlags);
