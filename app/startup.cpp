#include "app/startup.h"

#include "app/install.h"
#include "app/interrupted_move.h"
#include "app/library_question.h"
#include "app/library_switches.h"
#include "host/host.h"
#include "ops/bridge.h"
#include "ops/jobs.h"
#include "ops/temporaries.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// What the user is shown: the start-up failures.
constexpr std::string_view noExecutable = "Couldn't find where Reelkeep.exe is.";
constexpr std::string_view missingRuntime =
    "Reelkeep needs Microsoft Edge WebView2, which comes with Windows 10 and "
    "11.\n\n"
    "If it's missing, install the \"Evergreen\" runtime from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and open "
    "Reelkeep again.";
constexpr std::string_view otherSettingsOpen =
    "Another Reelkeep window is open with different settings, and both can't use the browser "
    "at the same time. Close the other Reelkeep window and open Reelkeep again.";

// Lets the page use the message-handler entry as well as the bound function
// itself.
std::string shim() {
    return "window.webkit = window.webkit || {};\n"
           "window.webkit.messageHandlers = "
           "Object.assign(window.webkit.messageHandlers || {}, {\n"
           "  rkfs: { postMessage: (m) => window." +
           std::string(host::pageFunction) +
           "(m) },\n"
           "});";
}

// Match videos play without a click, and the page may read the library's files
// by URL.
constexpr std::string_view browserArguments = "--autoplay-policy=no-user-gesture-required "
                                              "--allow-file-access-from-files";

// Our browser arguments, followed by those the user set for every WebView2 program: an open
// quote in the user's cannot swallow ours, and a switch the user gives again still wins.
std::string withOurBrowserArguments() {
    const std::string own = environment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    return own.empty() ? std::string(browserArguments) : std::string(browserArguments) + " " + own;
}

// The missing-runtime message; when a runtime was there but failed, followed by a line naming
// the step that failed and its error code, so that a user's report tells what went wrong. The
// runtime is there and fine when another program holds its data folder with other options.
std::string startFailureMessage(const host::startFailure &failure) {
    if (failure.code == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
        return std::string(otherSettingsOpen);
    }
    std::string message(missingRuntime);
    if (!failure.step.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(failure.code));
        message += "\n\n" + failure.step + " failed with error " + code + ".";
    }
    return message;
}

// The library named by the settings, asked about when it is missing; only the
// installed layout without REELKEEP_HOME has one. Nothing when the user quit.
std::optional<std::string> savedLibraryFor(questions &ask, const std::string &exeDir,
                                           const std::string &home) {
    if (!home.empty() || fs::exists(paths::join({exeDir, "app", "index.html"}))) {
        return std::string();
    }
    return savedOrPicked(ask);
}

host::hostOptions optionsFor(const install &layout) {
    const bool studio = layout.Edition == edition::studio;
    const std::string localAppData = environment("LOCALAPPDATA");
    host::hostOptions options;
    options.title = studio ? "Reelkeep Desktop" : "Reelkeep";
    options.dataFolder = studio ? paths::join({localAppData, "Reelkeep Desktop", "WebView2"})
                                : paths::join({localAppData, "TAPEWISE", "WebView2"});
    options.width = 1440;
    options.height = 900;
    options.icon = 1;
    options.center = true;
    options.debug = false;
    options.autoFocus = true;
    return options;
}

// Serves the page until the window is closed, then ends the background work, so that none of
// it outlives the bridge or the host it calls back.
void serveUntilClosed(host::pageHost &host, Bridge &bridge, const std::string &page) {
    background work;
    bridge.Work = &work;
    host.bind(std::string(host::pageFunction),
              [&bridge](const pageRequest &request) { return bridge.Handle(request); });
    host.init(shim());
    host.navigate(FileURL(page));
    host.run();
}

// Opens the window on the library's page and serves the page until the window
// is closed.
void serve(const shell &program, const install &layout, const std::string &home) {
    const std::string page = paths::join({layout.Root, "app", "index.html"});
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                            text::widen(withOurBrowserArguments()).c_str());
    Bridge bridge{{.Root = layout.Root,
                   .Edition = layout.Edition,
                   .ToolsDir = layout.ToolsDir,
                   .Ask = &program.ask}};
    host::hostOptions options = optionsFor(layout);
    options.library = bridge.Root;
    const auto created = program.createHost(options);
    if (!created) {
        if (!created.error().closed) {
            program.ask.messageBox(startFailureMessage(created.error()));
        }
        return;
    }
    const auto &host = *created;
    bridge.Owner = host->window();
    librarySwitches switches(*host, layout, bridge, home);
    if (layout.Edition == edition::studio) {
        bridge.OnLibrary = [&switches](const std::string &library, switchStep step) {
            switches.ask(library, std::move(step));
        };
    }
    serveUntilClosed(*host, bridge, page);
    switches.finish();
}

} // namespace

void startUp(const shell &program) {
    const std::string exe = executablePath();
    if (exe.empty()) {
        program.ask.messageBox(std::string(noExecutable));
        return;
    }
    const std::string profile = environment("USERPROFILE");
    const std::string exeDir = paths::dir(exe);
    const std::string home = environment("REELKEEP_HOME");
    // Before anything reads the settings: a move the program never finished may leave them
    // naming a folder that is gone, or leave its copy where the next move would go.
    if (!fs::exists(paths::join({exeDir, "app", "index.html"}))) {
        settleInterruptedMove(home, profile);
    }
    temporaries::reclaim(temporaries::journalFolder());
    const auto saved = savedLibraryFor(program.ask, exeDir, home);
    if (!saved) {
        return;
    }
    const auto layout = locate(exeDir, profile, home, *saved);
    if (!layout) {
        program.ask.messageBox(layout.error());
        return;
    }
    serve(program, *layout, home);
}
