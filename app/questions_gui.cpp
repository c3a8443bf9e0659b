/*
 * Answers the program's questions by forwarding each one to a platform dialog or to Explorer. The
 * overrides are private, so callers reach them only through the questions interface.
 */
#include "app/questions_gui.h"

#include "platform/dialogs.h"
#include "platform/explorer.h"

namespace {

class shell final : public questions {
    std::vector<std::string> pickFiles(HWND owner, const std::string &title) override {
        // Without the leading :: the name would find this member, which would call itself without
        // end.
        return ::pickFiles(owner, title);
    }
    std::string pickFolder(HWND owner, const std::string &title) override {
        return ::pickFolder(owner, title);
    }
    missingAnswer askMissingLibrary(const std::string &path) override {
        return ::askMissingLibrary(path);
    }
    missingAnswer askLibraryMoving(const std::string &) override {
        // The box answers yes or no, so choose never comes from here.
        return ::askLibraryMoving() ? missingAnswer::retry : missingAnswer::quit;
    }
    void messageBox(const std::string &message) override { ::messageBox(message); }
    void reveal(const std::string &path) override { revealInFileManager(path); }
};

} // namespace

std::unique_ptr<questions> shellQuestions() {
    return std::make_unique<shell>();
}
