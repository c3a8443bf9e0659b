#include "platform/explorer.h"

#include "platform/cmdline.h"
#include "platform/handle.h"
#include "platform/lookpath.h"
#include "platform/text.h"

#include <windows.h>

// Explorer is looked for on PATH only: the program's folder and the current folder may be the
// library, whose files the page can write.
void revealInFileManager(const std::string &path) {
    const std::string explorer = lookpath::find("explorer.exe");
    if (explorer.empty()) {
        return;
    }
    // Explorer reads a comma or an equals sign outside quotation marks as the end of the
    // path, so the path is quoted whatever it holds.
    std::wstring line =
        text::widen(cmdline::build(explorer, {}) + " /select, " + cmdline::enclose(path));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(text::widen(explorer).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &process)) {
        const ownedHandle thread(process.hThread);
        const ownedHandle started(process.hProcess);
    }
}
