/*
 * Turns UTF-8 paths into the form Win32 calls take and inspects entries through it. openEntry and
 * lstat both begin with nativePath, so a bad path fails under the caller's op before any system
 * call. For a reparse point lstat also opens the entry itself to learn its tag, which isLink
 * weighs together with the attributes.
 */
#include "platform/fs_native.h"

#include "platform/paths.h"
#include "platform/text.h"

namespace fs {

std::wstring win32Path(std::string_view path) {
    std::wstring wide = text::widen(path);
    // Below this length every Win32 call takes the plain form (folder creation has the
    // shortest limit); above it only the \\?\ form works, which the path must be clean for.
    constexpr std::size_t plainLimit = 248;
    if (wide.size() < plainLimit) {
        return wide;
    }
    wide = paths::withBackslashes(wide);
    if (wide.starts_with(L"\\\\?\\")) {
        return wide;
    }
    if (wide.starts_with(L"\\\\")) {
        // \\server\share\a becomes \\?\UNC\server\share\a.
        return L"\\\\?\\UNC\\" + wide.substr(2);
    }
    return L"\\\\?\\" + wide;
}

bool hasNul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

sysResult<std::wstring> nativePath(std::string_view op, std::string_view path) {
    // Win32 stops at the first NUL, so the call would act on a shorter, different path.
    if (hasNul(path)) {
        return std::unexpected(sysError(op, path, ERROR_INVALID_NAME));
    }
    return win32Path(path);
}

sysResult<ownedHandle> openEntry(std::string_view op, std::string_view path, bool noFollow) {
    auto wide = nativePath(op, path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    // CreateFileW opens a folder only with backup semantics.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    ownedHandle h(CreateFileW(wide->c_str(), 0, shareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h) {
        return std::unexpected(sysError(op, path, GetLastError()));
    }
    return h;
}

// A tag of 0 counts as a link, so a failed lookup in reparseTag never makes a link pass for a
// plain folder.
bool isLink(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag));
}

namespace {

// The tag of a reparse point, 0 when it cannot be learned.
DWORD reparseTag(std::string_view path) {
    auto h = openEntry("remove", path, true);
    if (!h) {
        return 0;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    const BOOL ok =
        GetFileInformationByHandleEx(h->get(), FileAttributeTagInfo, &info, sizeof info);
    return ok ? info.ReparseTag : 0;
}

} // namespace

sysResult<entryInfo> lstat(std::string_view op, std::string_view path) {
    auto wide = nativePath(op, path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    entryInfo info;
    info.attributes = GetFileAttributesW(wide->c_str());
    if (info.attributes == INVALID_FILE_ATTRIBUTES) {
        return std::unexpected(sysError(op, path, GetLastError()));
    }
    if (info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        info.reparseTag = reparseTag(path);
    }
    return info;
}

} // namespace fs
