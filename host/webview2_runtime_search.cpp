/*
 * Turns the overrides and the registry into the path of one runtime DLL that is there on disk.
 * With an override folder, locateRuntime checks that folder and nothing else. Without one,
 * findRuntime goes through the permitted channels and, for each, the roots; newestIn then weighs
 * the folders versionFolders read from the registry. parseVersion decides which folder names count
 * as versions. Nothing is kept between calls, so each search reads the registry and the disk
 * afresh.
 */
#include "host/webview2_runtime_search.h"

#include "host/detail/webview2_runtime_search.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace webview2 {
namespace {

// The updater's client ids: the Evergreen runtime, then the preview channels of the browser,
// which carry a runtime too.
struct channelClient {
    releaseChannel channel;
    const wchar_t *client;
};
// The order is the search order: findRuntime takes these from first to last, or from last to first
// when the channels are reversed.
constexpr channelClient channelClients[] = {
    {stableChannel, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {betaChannel, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {devChannel, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {canaryChannel, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"}};
constexpr wchar_t clientStateKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr wchar_t clientsKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\";
constexpr wchar_t runtimeDll[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// Older runtimes lack interfaces this host calls.
constexpr runtimeVersion minimumVersion{86, 0, 616, 0};

bool isFile(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring lastElement(const std::wstring &folder) {
    return text::widen(paths::base(text::narrow(folder)));
}

std::wstring parentOf(const std::wstring &folder) {
    return text::widen(paths::dir(text::narrow(folder)));
}

// The version folders a root names: the updater's current one and, because the updater has
// been seen to leave that value on a half-removed old version, the installed version's folder
// beside it.
std::vector<std::wstring> versionFolders(const registryRoot &root, const wchar_t *client) {
    std::vector<std::wstring> folders;
    const auto current = readString(root, clientStateKey + std::wstring(client), L"EBWebView");
    // The installed version's folder is worked out from this one's parent, so without this value
    // there is nothing to look beside.
    if (!current || current->empty()) {
        return folders;
    }
    folders.push_back(*current);
    if (const auto installed = readString(root, clientsKey + std::wstring(client), L"pv");
        installed) {
        if (parseVersion(*installed)) {
            folders.push_back(parentOf(*current) + L"\\" + *installed);
        }
    }
    return folders;
}

// The newest runtime one channel has in one root.
std::optional<std::wstring> newestIn(const registryRoot &root, const wchar_t *client) {
    std::optional<std::wstring> best;
    runtimeVersion bestVersion{};
    for (const std::wstring &folder : versionFolders(root, client)) {
        // The version is taken from the folder's name, not from the DLL. When both registry values
        // name the same folder, the second is passed over as no newer than the best.
        const auto version = parseVersion(lastElement(folder));
        // A relative folder would load whatever DLL the current folder holds.
        if (!paths::isAbs(text::narrow(folder)) || !version || *version < minimumVersion ||
            (best && *version <= bestVersion)) {
            continue;
        }
        const std::wstring dll =
            text::widen(paths::clean(text::narrow(folder))) + L"\\" + runtimeDll;
        // A newer folder without the DLL leaves the best as it was, so an older complete version
        // can still win.
        if (isFile(dll)) {
            best = dll;
            bestVersion = *version;
        }
    }
    return best;
}

} // namespace

std::vector<registryRoot> installRoots() {
    return {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
}

std::optional<runtimeLocation> locateRuntime(const runtimeOverrides &overrides,
                                             const std::vector<registryRoot> &roots,
                                             const std::wstring &exeDir) {
    if (overrides.browserFolder.empty()) {
        const auto dll = findRuntime(roots, overrides.reverseChannels, overrides.releaseChannels);
        return dll ? std::optional(runtimeLocation{*dll, installedRuntime}) : std::nullopt;
    }
    std::string folder = text::narrow(overrides.browserFolder);
    if (!paths::isAbs(folder)) {
        // A relative folder is taken from the program's folder, not from the current one, which
        // can change while the program runs.
        folder = paths::join({text::narrow(exeDir), folder});
    }
    folder = paths::clean(folder);
    // The browser's own folders hold no fixed-version runtime; the platform refuses them too.
    std::string folded = folder + "\\";
    std::ranges::transform(folded, folded.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The backslash added to the end lets a path that stops at the Application folder itself match
    // too, and the lower-casing makes the test ignore ASCII case.
    const bool browser = folded.find("\\edge\\application\\") != std::string::npos;
    std::wstring dll = text::widen(folder) + L"\\" + runtimeDll;
    if (browser || !isFile(dll)) {
        return std::nullopt;
    }
    return runtimeLocation{std::move(dll), fixedRuntime};
}

std::optional<runtimeVersion> parseVersion(const std::wstring &name) {
    runtimeVersion version{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i > 0) {
            if (at >= name.size() || name[at] != L'.') {
                return std::nullopt;
            }
            ++at;
        }
        const std::size_t start = at;
        unsigned long value = 0;
        // Nine digits at most, 999999999, fit an unsigned long without overflow. A tenth is left
        // unread and then fails as a missing dot or as trailing text.
        while (at < name.size() && name[at] >= L'0' && name[at] <= L'9' && at - start < 9) {
            value = value * 10 + static_cast<unsigned long>(name[at] - L'0');
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
        version[i] = value;
    }
    if (at != name.size()) {
        return std::nullopt;
    }
    return version;
}

std::optional<std::wstring> findRuntime(const std::vector<registryRoot> &roots,
                                        bool reverseChannels, unsigned channels) {
    std::vector<channelClient> order(std::begin(channelClients), std::end(channelClients));
    if (reverseChannels) {
        std::ranges::reverse(order);
    }
    for (const channelClient &each : order) {
        if (!(channels & each.channel)) {
            continue;
        }
        // Channel and root both outrank version: the first root with a usable runtime wins, even
        // when a later root or channel has a newer one.
        for (const registryRoot &root : roots) {
            if (auto dll = newestIn(root, each.client)) {
                return dll;
            }
        }
    }
    return std::nullopt;
}

} // namespace webview2
