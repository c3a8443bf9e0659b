#include "app/questions_headless.h"

#include "host/headless.h"

using headless::event;
using headless::Protocol;

std::vector<std::string> protocolQuestions::pickFiles(HWND, const std::string &title) {
    const auto answer =
        Protocol::get().ask(event{{"event", "ask"}, {"kind", "pickFiles"}, {"title", title}});
    if (!answer || !answer->is_array()) {
        return {};
    }
    std::vector<std::string> files;
    for (const json &file : *answer) {
        if (!file.is_string()) {
            return {};
        }
        files.push_back(file.get<std::string>());
    }
    return files;
}

std::string protocolQuestions::pickFolder(HWND owner, const std::string &title) {
    const auto answer = Protocol::get().ask(event{
        {"event", "ask"}, {"kind", "pickFolder"}, {"title", title}, {"owner", owner != nullptr}});
    if (!answer || !answer->is_string()) {
        return {};
    }
    return answer->get<std::string>();
}

std::string protocolQuestions::askMissingLibrary(const std::string &path) {
    const auto answer =
        Protocol::get().ask(event{{"event", "ask"}, {"kind", "askMissingLibrary"}, {"path", path}});
    if (answer && (*answer == "retry" || *answer == "choose")) {
        return answer->get<std::string>();
    }
    return "quit";
}

void protocolQuestions::messageBox(const std::string &message) {
    Protocol::get().emit(
        event{{"event", "messageBox"}, {"text", message}, {"caption", "Reelkeep"}});
}

void protocolQuestions::reveal(const std::string &path) {
    Protocol::get().emit(event{{"event", "reveal"}, {"path", path}});
}
