#include "platform/fs_native.h"

#include "platform/paths.h"

// Folders made and entries removed, whole trees included.
namespace fs {

sysResult<> mkdir(std::string_view path) {
    auto wide = nativePath("mkdir", path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    aboutToChange();
    if (!CreateDirectoryW(wide->c_str(), nullptr)) {
        return std::unexpected(sysError("mkdir", path, GetLastError()));
    }
    return {};
}

namespace {

// mkdir that takes an existing folder as success. Windows refuses a drive root with
// ERROR_ACCESS_DENIED rather than ERROR_ALREADY_EXISTS, so every refusal is checked.
sysResult<> ensureDir(std::string_view path) {
    auto made = mkdir(path);
    if (!made) {
        auto status = stat(path);
        if (status && status->dir) {
            return {};
        }
    }
    return made;
}

} // namespace

sysResult<> mkdirAll(std::string_view path) {
    auto made = ensureDir(path);
    if (made || made.error().code != ERROR_PATH_NOT_FOUND) {
        return made;
    }
    const std::string parent = paths::dir(path);
    if (paths::samePath(parent, path)) {
        return made;
    }
    if (auto parentMade = mkdirAll(parent); !parentMade) {
        return parentMade;
    }
    return ensureDir(path);
}

namespace {

BOOL deleteEntry(const std::wstring &path, DWORD attributes) {
    // A folder link is removed like a folder, which removes the link and nothing it names.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                   : DeleteFileW(path.c_str());
}

// Deletes the entry itself, never what it names. A read-only entry refuses deletion, so its
// attribute is cleared first.
sysResult<> removeEntry(std::string_view path, DWORD attributes) {
    auto wide = nativePath("remove", path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(wide->c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    }
    aboutToChange();
    if (!deleteEntry(*wide, attributes)) {
        return std::unexpected(sysError("remove", path, GetLastError()));
    }
    return {};
}

} // namespace

sysResult<> remove(std::string_view path) {
    auto info = lstat("remove", path);
    if (!info) {
        return std::unexpected(info.error());
    }
    return removeEntry(path, info->attributes);
}

sysResult<> removeUnheld(std::string_view path) {
    auto wide = nativePath("remove", path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    aboutToChange();
    // Opened with no sharing, it is there to delete only while nobody holds it. A link is
    // opened, and deleted, as the link itself, never what it names.
    const ownedHandle h(CreateFileW(wide->c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (!h) {
        return std::unexpected(sysError("remove", path, GetLastError()));
    }
    return {};
}

sysResult<> removeUnheldFile(std::string_view path) {
    auto info = lstat("remove", path);
    if (!info) {
        return std::unexpected(info.error());
    }
    if (info->attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        return std::unexpected(sysError("remove", path, ERROR_FILE_NOT_FOUND));
    }
    // Should a link or a folder take the file's place after the check, the open deletes the
    // link itself and refuses a folder outright.
    return removeUnheld(path);
}

namespace {

sysResult<> removeContents(std::string_view path) {
    auto entries = readDir(path);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    for (const folderEntry &entry : *entries) {
        if (auto removed = removeAll(paths::join({path, entry.name})); !removed) {
            return removed;
        }
    }
    return {};
}

sysResult<> removeTree(std::string_view path, const entryInfo &info) {
    const bool folder = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !isLink(info.attributes, info.reparseTag)) {
        if (auto emptied = removeContents(path); !emptied) {
            return emptied.error().notFound() ? sysResult<>{} : emptied;
        }
    }
    auto removed = removeEntry(path, info.attributes);
    if (!removed && removed.error().notFound()) {
        return {};
    }
    return removed;
}

} // namespace

sysResult<> removeAll(std::string_view path) {
    auto info = lstat("remove", path);
    if (!info) {
        return info.error().notFound() ? sysResult<>{} : std::unexpected(info.error());
    }
    return removeTree(path, *info);
}

} // namespace fs
