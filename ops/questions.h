// What the program asks the user and tells them: the choosers, the boxes and Explorer. Each
// program hands start-up its own: Reelkeep.exe the Windows shell's, reelkeep-headless.exe
// questions on its line protocol.
#pragma once

#include "platform/dialogs.h"

#include <string>
#include <vector>

#include <windows.h>

class questions {
public:
    virtual ~questions() = default;

    // The multiple-selection file chooser: full paths in the chooser's order; empty when
    // cancelled or when the choice cannot be taken.
    virtual std::vector<std::string> pickFiles(HWND owner, const std::string &title) = 0;
    // The folder chooser: the chosen folder, or "" when cancelled.
    virtual std::string pickFolder(HWND owner, const std::string &title) = 0;
    // The question asked when the saved library is gone.
    virtual missingAnswer askMissingLibrary(const std::string &path) = 0;
    // The question asked while another window moves the library at path: try again or quit
    // (or, where the way of asking has only the missing library's question, choose).
    virtual missingAnswer askLibraryMoving(const std::string &path) = 0;
    // A plain information box without owner; returns when it is dismissed.
    virtual void messageBox(const std::string &message) = 0;
    // Shows path selected in Explorer; returns at once and ignores every failure.
    virtual void reveal(const std::string &path) = 0;
};
