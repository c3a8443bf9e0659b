// The Windows shell's dialogs. None of them reports an error: an empty value stands for both a
// refusal by the user and a failure of Windows.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

// The multiple-selection file chooser: full paths in the dialog's order; empty when cancelled,
// and when the choice cannot be taken, which a message box then tells the user.
std::vector<std::string> pickFiles(HWND owner, const std::string &title);

// The folder chooser: the chosen folder, or "" when cancelled.
std::string pickFolder(HWND owner, const std::string &title);

// How the user answered the box shown when the saved library is gone: try again, choose where
// it is now, or quit.
enum class missingAnswer { retry, choose, quit };

// The box shown when the saved library is gone.
missingAnswer askMissingLibrary(const std::string &path);

// The box shown while another window moves the library: true to try again, false to quit.
bool askLibraryMoving();

// A plain information box without owner; returns when it is dismissed.
void messageBox(const std::string &message);
