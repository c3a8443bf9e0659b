// How Reelkeep.exe asks the user: the Windows shell's choosers and boxes, and Explorer.
#pragma once

#include "ops/questions.h"

class shellQuestions final : public questions {
public:
    std::vector<std::string> pickFiles(HWND owner, const std::string &title) override;
    std::string pickFolder(HWND owner, const std::string &title) override;
    std::string askMissingLibrary(const std::string &path) override;
    void messageBox(const std::string &message) override;
    void reveal(const std::string &path) override;
};
