#include "host/webview2_links.h"

#include "host/webview2_calls.h"
#include "platform/text.h"

#include <algorithm>

#include <windows.h>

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

namespace {

constexpr wchar_t userChoiceKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\";

// A command written with variables in it (REG_EXPAND_SZ) comes back with them expanded.
std::optional<std::wstring> readText(HKEY root, const std::wstring &subkey, const wchar_t *value) {
    DWORD size = 0;
    if (RegGetValueW(root, subkey.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(root, subkey.c_str(), value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// The open command of the scheme's handler: the class the user chose for it, else the scheme's
// own class.
std::optional<std::wstring> handlerCommand(const std::wstring &scheme) {
    const std::wstring command = L"\\shell\\open\\command";
    if (const auto chosen =
            readText(HKEY_CURRENT_USER, userChoiceKey + scheme + L"\\UserChoice", L"ProgId");
        chosen && !chosen->empty()) {
        if (auto found = readText(HKEY_CLASSES_ROOT, *chosen + command, nullptr)) {
            return found;
        }
    }
    return readText(HKEY_CLASSES_ROOT, scheme + command, nullptr);
}

} // namespace

std::optional<std::wstring> browserCommandLine(std::wstring_view handlerCommand,
                                               std::wstring_view url) {
    if (url.empty() || std::ranges::any_of(url, [](wchar_t c) {
            return c <= L' ' || c == L'"' || c == L'\\' || c == 0x7f;
        })) {
        return std::nullopt;
    }
    std::wstring line;
    bool placed = false;
    for (std::size_t i = 0; i < handlerCommand.size(); ++i) {
        const wchar_t c = handlerCommand[i];
        const wchar_t next = i + 1 < handlerCommand.size() ? handlerCommand[i + 1] : L'\0';
        if (c == L'%' && (next == L'1' || next == L'L' || next == L'l')) {
            line += url;
            placed = true;
            ++i;
        } else if (c == L'%' && next == L'*') {
            ++i; // no further arguments
        } else {
            line += c;
        }
    }
    if (!placed) {
        line += L" \"";
        line += url;
        line += L'"';
    }
    return line;
}

void openInBrowser(const std::string &url) {
    const std::wstring address = text::widen(url);
    const std::wstring scheme = address.substr(0, address.find(L':'));
    const auto command = handlerCommand(scheme);
    if (!command) {
        return;
    }
    auto line = browserCommandLine(*command, address);
    if (!line) {
        return;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, line->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

} // namespace webview2
