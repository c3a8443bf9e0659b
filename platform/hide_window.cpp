/*
 * Hides a child's window, keeping flags the caller already set.
 */
#include "platform/hide_window.h"

void hideWindow(STARTUPINFOW &startup, DWORD &creationFlags) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    creationFlags |= CREATE_NO_WINDOW;
}
