/*
 * Decides which folder becomes the library when the user picks one, and which entries in a folder
 * do not count as the user's. The choice rests on the folder's name and on what it holds, read
 * afresh from disk at each call. Only removeIfUnused changes anything on disk.
 */
#include "ops/library_rules.h"

#include <algorithm>
#include <array>

#include "ops/detail/library_rules.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr std::string_view libraryName = "Reelkeep";
constexpr std::array<std::wstring_view, 2> rootNames = {L"reelkeep", L"tapewise"};

bool isClutter(std::string_view name) {
    return name == ".DS_Store" || name == "desktop.ini" || name == "Thumbs.db" ||
           name.starts_with("._");
}

// The Unicode White_Space characters; all of them lie in the basic plane.
bool isSpace(wchar_t c) {
    return (c >= L'\t' && c <= L'\r') || c == L' ' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::wstring_view trimSpace(std::wstring_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

wchar_t asciiLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
}

// Only name is lowered, so lower must already be lower case, as the entries of rootNames are.
bool equalsLowered(std::wstring_view name, std::wstring_view lower) {
    return std::ranges::equal(name, lower, {}, asciiLower);
}

} // namespace

// True for an empty list too, which lets newLibraryIn take an empty folder as it is.
bool onlyClutter(std::span<const std::string> names) {
    return std::ranges::all_of(names, isClutter);
}

bool isRootName(std::string_view name) {
    // trimmed is a view into wide, so wide must stay a named local. " ReelKeep " matches.
    const std::wstring wide = text::widen(name);
    const std::wstring_view trimmed = trimSpace(wide);
    return std::ranges::any_of(
        rootNames, [&](std::wstring_view root) { return equalsLowered(trimmed, root); });
}

bool isOwnTemporaryName(std::string_view name) {
    return name.starts_with('.') && (name.ends_with(".writing") || name.ends_with(".copying"));
}

bool isOwnTemporary(std::string_view folderRel, std::string_view name) {
    if (isOwnTemporaryName(name)) {
        return true;
    }
    if (!paths::equalFold(folderRel, "app") || !name.ends_with(".tmp")) {
        return false;
    }
    // Page sync names its temporary after a page file the installation beside the running
    // program ships; any other .tmp there is the page's own.
    const std::string_view shipped = name.substr(0, name.size() - 4);
    // A bare ".tmp" leaves nothing to look up. "index.html.tmp" goes on as "index.html" and counts
    // only if the installation has that file.
    if (shipped.empty() || shipped.starts_with('.')) {
        return false;
    }
    const auto status = fs::stat(
        paths::join({paths::dir(executablePath()), "resources", "app", std::string(shipped)}));
    return status && !status->dir;
}

// Nothing means unreadable, an empty list means empty; removeIfUnused relies on the difference to
// leave an unreadable folder alone.
std::optional<std::vector<std::string>> dirNames(std::string_view folder) {
    auto entries = fs::readDir(folder);
    if (!entries) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (fs::folderEntry &entry : *entries) {
        names.push_back(std::move(entry.name));
    }
    return names;
}

// A config.json marks an existing library under any folder name. Without one, D:\Films gives
// D:\Films\Reelkeep.
std::string libraryIn(std::string_view chosen) {
    if (isRootName(paths::base(chosen)) || fs::exists(paths::join({chosen, "config.json"}))) {
        return std::string(chosen);
    }
    return paths::join({chosen, libraryName});
}

std::string newLibraryIn(std::string_view chosen) {
    // A folder that cannot be read holds nothing of the user's.
    const auto names = dirNames(chosen).value_or(std::vector<std::string>());
    // Stricter than libraryIn, since a move needs a fresh place: D:\Reelkeep with files in it
    // gives D:\Reelkeep\Reelkeep, and config.json plays no part.
    if (isRootName(paths::base(chosen)) && onlyClutter(names)) {
        return std::string(chosen);
    }
    return paths::join({chosen, libraryName});
}

void removeIfUnused(std::string_view library) {
    auto names = dirNames(library);
    if (!names) {
        return;
    }
    std::erase_if(*names, isClutter);
    // One more entry beside "app" keeps the folder, and so does having no "app". Clutter does not
    // count and is deleted along with the rest.
    if (names->size() == 1 && names->front() == "app") {
        (void)fs::removeAll(library);
    }
}
