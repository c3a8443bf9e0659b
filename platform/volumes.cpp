#include "platform/volumes.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <array>
#include <utility>

#include <windows.h>

namespace volumes {

namespace {

fileSystemNamer &namer() {
    static fileSystemNamer installed;
    return installed;
}

std::wstring wideRoot(std::string_view path) {
    return text::widen(rootOf(path));
}

} // namespace

std::string rootOf(std::string_view path) {
    // In the \\?\ form a volume would be named so too, which no user knows it by.
    const std::string plain = paths::readable(path);
    std::array<wchar_t, MAX_PATH + 1> root{};
    if (GetVolumePathNameW(text::widen(plain).c_str(), root.data(), DWORD(root.size()))) {
        return text::narrow(root.data());
    }
    return paths::withBackslashes(paths::volumeName(plain)) + "\\";
}

std::string driveOf(std::string_view path) {
    std::string root = rootOf(path);
    if (root.size() > 1 && root.ends_with('\\')) {
        root.pop_back();
    }
    return root;
}

// A letter no volume is mounted on any more answers as a root that is no root; a letter left
// behind by a volume that no longer answers (a card reader without its card) fails to tell its
// file system.
bool present(std::string_view path) {
    const std::wstring root = wideRoot(path);
    return GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR &&
           GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0) !=
               0;
}

std::string fileSystemName(std::string_view path) {
    const std::string root = rootOf(path);
    if (namer()) {
        if (auto named = namer()(root)) {
            return std::move(*named);
        }
    }
    std::array<wchar_t, MAX_PATH + 1> name{};
    if (!GetVolumeInformationW(text::widen(root).c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                               name.data(), DWORD(name.size()))) {
        return {};
    }
    return text::narrow(name.data());
}

void nameFileSystems(fileSystemNamer installed) {
    namer() = std::move(installed);
}

} // namespace volumes
