// The Windows shell's dialogs and the Recycle Bin. None of them reports an error: an empty
// value stands for both a refusal by the user and a failure of Windows.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <windows.h>

// The multiple-selection file chooser: full paths in the dialog's order; empty when cancelled.
std::vector<std::string> pickFiles(HWND owner, const std::string &title);

// The folder chooser: the chosen folder, or "" when cancelled.
std::string pickFolder(HWND owner, const std::string &title);

// Whether path lies on a volume with a Recycle Bin: a fixed local drive. Elsewhere (a removable
// drive, a network share, a drive that cannot be asked) the shell deletes for good instead.
bool recyclable(const std::string &path);

// Sends a file or folder to the Recycle Bin, showing nothing; where there is none it is left
// alone.
void recycle(const std::string &path);

// The box shown when the saved library is gone: "retry", "choose" or "quit".
std::string askMissingLibrary(const std::string &path);

// A plain information box without owner; returns when it is dismissed.
void messageBox(const std::string &message);

// The file chooser's result buffer as paths: NUL-separated segments up to the first empty one;
// two or more are a folder followed by names, joined into full paths.
std::vector<std::string> splitPicked(std::span<const wchar_t> buffer);
