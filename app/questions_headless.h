// How reelkeep-headless.exe asks the user: each chooser and question becomes a question on the
// line protocol, each box and Explorer an event. An answer of the wrong shape, or input that
// ends before the answer, counts as Cancel, as closing the dialog would.
#pragma once

#include "ops/questions.h"

class protocolQuestions final : public questions {
public:
    std::vector<std::string> pickFiles(HWND owner, const std::string &title) override;
    std::string pickFolder(HWND owner, const std::string &title) override;
    std::string askMissingLibrary(const std::string &path) override;
    void messageBox(const std::string &message) override;
    void reveal(const std::string &path) override;
};
