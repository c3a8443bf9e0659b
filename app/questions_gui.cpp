#include "app/questions_gui.h"

#include "platform/dialogs.h"
#include "platform/explorer.h"

std::vector<std::string> shellQuestions::pickFiles(HWND owner, const std::string &title) {
    return ::pickFiles(owner, title);
}

std::string shellQuestions::pickFolder(HWND owner, const std::string &title) {
    return ::pickFolder(owner, title);
}

std::string shellQuestions::askMissingLibrary(const std::string &path) {
    return ::askMissingLibrary(path);
}

void shellQuestions::messageBox(const std::string &message) {
    ::messageBox(message);
}

void shellQuestions::reveal(const std::string &path) {
    revealInFileManager(path);
}
