#include "host/webview2_links.h"

#include "host/webview2_calls.h"
#include "platform/text.h"

#include <thread>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace webview2 {

bool linkGate::admit(std::string_view url, bool userInitiated, clock::time_point now) {
    using namespace std::chrono_literals;
    if (!userInitiated || url.size() > longestLink || !opensInBrowser(url) ||
        (lastOpened_ && now - *lastOpened_ < 1s)) {
        return false;
    }
    lastOpened_ = now;
    return true;
}

void openInBrowser(std::string url) {
    std::thread([url = std::move(url)] {
        // The shell may hand the address to a handler that needs COM on the calling thread.
        const HRESULT com =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ShellExecuteW(nullptr, L"open", text::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    }).detach();
}

} // namespace webview2
