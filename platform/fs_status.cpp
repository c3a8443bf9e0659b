#include "platform/fs_native.h"

#include "platform/text.h"

#include <algorithm>
#include <optional>
#include <string>

// The status of entries and the listing of folders.
namespace fs {

namespace {

std::int64_t fileSize(DWORD high, DWORD low) {
    return (static_cast<std::int64_t>(high) << 32) | low;
}

std::int64_t fileTime(const FILETIME &time) {
    return fileSize(time.dwHighDateTime, time.dwLowDateTime);
}

// The status the system's attribute, size and time fields describe; a folder has no size and no
// time.
fileStatus statusOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME &written) {
    fileStatus status;
    status.dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!status.dir) {
        status.size = fileSize(sizeHigh, sizeLow);
        status.written = fileTime(written);
    }
    return status;
}

// The status straight from the path, for an entry that is no link: an order of magnitude
// cheaper than opening it, which counts when a library of thousands of files is walked.
std::optional<fileStatus> plainStatus(std::string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (hasNul(path) ||
        !GetFileAttributesExW(win32Path(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return std::nullopt;
    }
    return statusOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                    data.ftLastWriteTime);
}

} // namespace

sysResult<std::string> identity(std::string_view path) {
    auto h = openEntry("stat", path, true);
    if (!h) {
        return std::unexpected(h.error());
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h->get(), &info)) {
        return std::unexpected(sysError("stat", path, GetLastError()));
    }
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string(fileSize(info.nFileIndexHigh, info.nFileIndexLow));
}

sysResult<fileStatus> stat(std::string_view path) {
    if (auto status = plainStatus(path)) {
        return *status;
    }
    // Opening the entry itself follows links to what they name, which is what a status with
    // links followed needs; it also gives the error when there is no status to be had.
    auto h = openEntry("stat", path, false);
    if (!h) {
        return std::unexpected(h.error());
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h->get(), &info)) {
        return std::unexpected(sysError("stat", path, GetLastError()));
    }
    return statusOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow,
                    info.ftLastWriteTime);
}

bool exists(std::string_view path) {
    return stat(path).has_value();
}

namespace {

bool isDotName(const wchar_t *name) {
    return std::wstring_view(name) == L"." || std::wstring_view(name) == L"..";
}

folderEntry dirEntry(const WIN32_FIND_DATAW &found) {
    folderEntry entry;
    entry.name = text::narrow(found.cFileName);
    entry.dir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.link = isLink(found.dwFileAttributes, found.dwReserved0);
    return entry;
}

// A search that finds nothing at all says "file not found"; that is an empty folder only when
// path really is a folder (a drive root lists no "." or "..").
sysResult<std::vector<folderEntry>> emptyOrError(std::string_view path, DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND) {
        auto status = stat(path);
        if (status && status->dir) {
            return std::vector<folderEntry>{};
        }
    }
    return std::unexpected(sysError("readdir", path, code));
}

} // namespace

sysResult<std::vector<folderEntry>> readDir(std::string_view path) {
    auto pattern = nativePath("readdir", path);
    if (!pattern) {
        return std::unexpected(pattern.error());
    }
    if (!pattern->ends_with(L'\\') && !pattern->ends_with(L'/')) {
        *pattern += L'\\';
    }
    *pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return emptyOrError(path, GetLastError());
    }
    std::vector<folderEntry> entries;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        if (!isDotName(found.cFileName)) {
            entries.push_back(dirEntry(found));
        }
        if (!FindNextFileW(search, &found)) {
            error = GetLastError();
            break;
        }
    }
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        return std::unexpected(sysError("readdir", path, error));
    }
    // std::string compares its chars as unsigned, which is UTF-8 byte order.
    std::ranges::sort(entries, {}, &folderEntry::name);
    return entries;
}

} // namespace fs
