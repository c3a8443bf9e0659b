// What the files of the fs unit share among themselves, not part of its interface: the wide
// path a Win32 call takes, entries opened or examined without following links, and the sharing
// every handle uses.
#pragma once

#include "platform/fs.h"
#include "platform/handle.h"

#include <string_view>

#include <windows.h>

namespace fs {

// Every handle shares read, write and delete, so the page, the background tasks and other
// programs never lock each other out of the library's files.
inline constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool hasNul(std::string_view path);

// The wide form of path for a Win32 call. A NUL would silently cut the path short at the
// Win32 boundary and aim the call at another entry, so such a path is refused instead.
sysResult<std::wstring> nativePath(std::string_view op, std::string_view path);

// Opens path for status queries only: no access right, so even locked entries can be asked.
// With noFollow the entry itself is opened, not what a link names.
sysResult<ownedHandle> openEntry(std::string_view op, std::string_view path, bool noFollow);

// Links and junctions are name surrogates. A reparse point whose tag is unknown (Wine reports
// its Linux symbolic links with none) counts as a link too: never entering it is the safe side.
bool isLink(DWORD attributes, DWORD reparseTag);

// What a folder listing would report for path itself: its attributes and reparse tag, links
// not followed.
struct entryInfo {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
};

// The entryInfo of path, read from the path, not from a handle: Wine's handles do not show a
// link's reparse attribute.
sysResult<entryInfo> lstat(std::string_view op, std::string_view path);

} // namespace fs
