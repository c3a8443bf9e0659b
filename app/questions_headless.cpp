/*
 * Turns questions into events on the shared line protocol. The choosers and the missing-library
 * question use ask and check the reply's shape before using it; messages and reveals use emit and
 * read nothing back. Whatever can't be used becomes an empty result or quit, so callers need no
 * separate error path.
 */
#include "app/questions_headless.h"

#include "host/headless.h"

namespace {

using headless::event;
using headless::lineProtocol;

class protocol final : public questions {
    std::vector<std::string> pickFiles(HWND owner, const std::string &title) override;
    std::string pickFolder(HWND owner, const std::string &title) override;
    missingAnswer askMissingLibrary(const std::string &path) override;
    missingAnswer askLibraryMoving(const std::string &path) override;
    void messageBox(const std::string &message) override;
    void reveal(const std::string &path) override;
};

std::vector<std::string> protocol::pickFiles(HWND, const std::string &title) {
    const auto answer =
        lineProtocol::get().ask(event{{"event", "ask"}, {"kind", "pickFiles"}, {"title", title}});
    if (!answer || !answer->is_array()) {
        return {};
    }
    std::vector<std::string> files;
    for (const json &file : *answer) {
        if (!file.is_string()) {
            // One bad element voids the whole list: ["a.mp4", 7] gives no files, not one, so the
            // caller never works on part of a selection.
            return {};
        }
        files.push_back(file.get<std::string>());
    }
    return files;
}

std::string protocol::pickFolder(HWND owner, const std::string &title) {
    // The window handle itself is not sent, only whether there was one: a null owner gives false.
    const auto answer = lineProtocol::get().ask(event{
        {"event", "ask"}, {"kind", "pickFolder"}, {"title", title}, {"owner", owner != nullptr}});
    if (!answer || !answer->is_string()) {
        return {};
    }
    return answer->get<std::string>();
}

missingAnswer protocol::askMissingLibrary(const std::string &path) {
    const auto answer = lineProtocol::get().ask(
        event{{"event", "ask"}, {"kind", "askMissingLibrary"}, {"path", path}});
    // Comparing the JSON value with a string is false for other types and does not throw, so a
    // number or an object falls through to quit, as does a missing answer.
    if (answer && *answer == "retry") {
        return missingAnswer::retry;
    }
    if (answer && *answer == "choose") {
        return missingAnswer::choose;
    }
    return missingAnswer::quit;
}

// The protocol has one question for a saved library that cannot be opened now, and its
// answers: the library being moved elsewhere is asked as that one.
missingAnswer protocol::askLibraryMoving(const std::string &path) {
    // The event's kind is therefore askMissingLibrary here too, and choose can come back as an
    // answer.
    return askMissingLibrary(path);
}

void protocol::messageBox(const std::string &message) {
    lineProtocol::get().emit(
        event{{"event", "messageBox"}, {"text", message}, {"caption", "Reelkeep"}});
}

void protocol::reveal(const std::string &path) {
    lineProtocol::get().emit(event{{"event", "reveal"}, {"path", path}});
}

} // namespace

std::unique_ptr<questions> protocolQuestions() {
    return std::make_unique<protocol>();
}
