#include "platform/fs.h"

#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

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
        return L"\\\\?\\UNC\\" + wide.substr(2);
    }
    return L"\\\\?\\" + wide;
}

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Win32 calls take at most a DWORD of bytes at a time; smaller pieces also keep a slow or
// network volume from failing one giant request.
constexpr std::size_t ioChunk = 16 << 20;

bool hasNul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

// The wide form of path for a Win32 call. A NUL would silently cut the path short at the
// Win32 boundary and aim the call at another entry, so such a path is refused instead.
sysResult<std::wstring> nativePath(std::string_view op, std::string_view path) {
    if (hasNul(path)) {
        return std::unexpected(sysError(op, path, ERROR_INVALID_NAME));
    }
    return win32Path(path);
}

// Opens path for status queries only: no access right, so even locked entries can be asked.
// With noFollow the entry itself is opened, not what a link names.
sysResult<ownedHandle> openEntry(std::string_view op, std::string_view path, bool noFollow) {
    auto wide = nativePath(op, path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    ownedHandle h(CreateFileW(wide->c_str(), 0, shareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h) {
        return std::unexpected(sysError(op, path, GetLastError()));
    }
    return h;
}

// Links and junctions are name surrogates. A reparse point whose tag is unknown (Wine reports
// its Linux symbolic links with none) counts as a link too: never entering it is the safe side.
bool isLink(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag));
}

// What a folder listing would report for path itself: its attributes and reparse tag, links
// not followed.
struct entryInfo {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
};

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

// The attributes come from the path itself, not from a handle: Wine's handles do not show a
// link's reparse attribute.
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

namespace {

// Every handle shares read, write and delete, so the page, the background tasks and other
// programs never lock each other out of the library's files.
sysResult<ownedHandle> openHandle(std::string_view path, DWORD access, DWORD disposition,
                                  DWORD flags) {
    auto wide = nativePath("open", path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    ownedHandle h(
        CreateFileW(wide->c_str(), access, shareAll, nullptr, disposition, flags, nullptr));
    if (!h) {
        return std::unexpected(sysError("open", path, GetLastError()));
    }
    return h;
}

} // namespace

sysResult<openFile> openFile::openRead(std::string_view path) {
    auto h = openHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!h) {
        return std::unexpected(h.error());
    }
    return openFile(std::move(*h), std::string(path));
}

sysResult<openFile> openFile::create(std::string_view path) {
    auto h = openHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (!h) {
        return std::unexpected(h.error());
    }
    return openFile(std::move(*h), std::string(path));
}

sysResult<openFile> openFile::createNew(std::string_view path) {
    auto h = openHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (!h) {
        return std::unexpected(h.error());
    }
    return openFile(std::move(*h), std::string(path));
}

sysResult<std::size_t> openFile::read(std::span<char> buffer) {
    const auto want = static_cast<DWORD>(std::min(buffer.size(), ioChunk));
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer.data(), want, &got, nullptr)) {
        return std::unexpected(sysError("read", path_, GetLastError()));
    }
    return got;
}

sysResult<> openFile::write(std::string_view data) {
    while (!data.empty()) {
        const auto want = static_cast<DWORD>(std::min(data.size(), ioChunk));
        DWORD put = 0;
        if (!WriteFile(handle_.get(), data.data(), want, &put, nullptr)) {
            return std::unexpected(sysError("write", path_, GetLastError()));
        }
        data.remove_prefix(put);
    }
    return {};
}

sysResult<std::int64_t> openFile::size() {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size)) {
        return std::unexpected(sysError("stat", path_, GetLastError()));
    }
    return size.QuadPart;
}

sysResult<> openFile::close() {
    if (!handle_.close()) {
        return std::unexpected(sysError("close", path_, GetLastError()));
    }
    return {};
}

sysResult<std::size_t> openFile::readFull(std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto got = read(buffer.subspan(filled));
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            break;
        }
        filled += *got;
    }
    return filled;
}

sysResult<std::string> readFile(std::string_view path) {
    auto file = openFile::openRead(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    auto size = file->size();
    if (!size) {
        return std::unexpected(size.error());
    }
    // One buffer sized from the file, so a large file is held once and never regrown; a file
    // that grows meanwhile is read on in small pieces.
    std::string data(static_cast<std::size_t>(*size), '\0');
    auto filled = file->readFull(data);
    if (!filled) {
        return std::unexpected(filled.error());
    }
    data.resize(*filled);
    std::array<char, 64 << 10> more;
    for (;;) {
        auto got = file->read(more);
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            return data;
        }
        data.append(more.data(), *got);
    }
}

sysResult<> writeFile(std::string_view path, std::string_view data) {
    auto file = openFile::create(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (auto written = file->write(data); !written) {
        return written;
    }
    return file->close();
}

namespace {

// One buffer of at most this size per copy keeps the number of system calls (and progress
// updates) low without holding much memory per running copy.
constexpr std::size_t copyChunk = 0x800000;

// Reads never go below this size: a file that was empty or small when it was opened and grows
// meanwhile (a recording, a tool's output) would otherwise be copied a few bytes at a time.
constexpr std::size_t smallestCopyChunk = 0x10000;

} // namespace

// Fresh memory is not free to read into (Wine commits every page of the buffer it is handed),
// and a library move copies thousands of small files.
std::size_t copyBufferFor(std::int64_t size) {
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(size + 1, smallestCopyChunk, copyChunk));
}

sysResult<std::int64_t> copyBytes(openFile &in, openFile &out, std::int64_t size,
                                  const copyProgress &progress, stopToken stop) {
    const std::size_t length = copyBufferFor(size);
    const auto buffer = std::make_unique_for_overwrite<char[]>(length);
    std::int64_t moved = 0;
    for (;;) {
        if (stop.stopRequested()) {
            return std::unexpected(sysError("copy", out.path(), ERROR_OPERATION_ABORTED));
        }
        const auto n = in.read({buffer.get(), length});
        if (!n) {
            return std::unexpected(n.error());
        }
        if (*n == 0) {
            return moved;
        }
        if (auto written = out.write({buffer.get(), *n}); !written) {
            return std::unexpected(written.error());
        }
        moved += static_cast<std::int64_t>(*n);
        if (progress) {
            progress(static_cast<std::int64_t>(*n));
        }
    }
}

sysResult<> copyFile(std::string_view from, std::string_view to) {
    auto source = openFile::openRead(from);
    if (!source) {
        return std::unexpected(source.error());
    }
    const auto size = source->size();
    if (!size) {
        return std::unexpected(size.error());
    }
    auto target = openFile::create(to);
    if (!target) {
        return std::unexpected(target.error());
    }
    if (auto copied = copyBytes(*source, *target, *size); !copied) {
        static_cast<void>(target->close());
        return std::unexpected(copied.error());
    }
    return target->close();
}

namespace {

sysResult<> moveEntry(std::string_view from, std::string_view to, DWORD flags) {
    if (hasNul(from) || hasNul(to)) {
        return std::unexpected(renameError(from, to, ERROR_INVALID_NAME));
    }
    if (!MoveFileExW(win32Path(from).c_str(), win32Path(to).c_str(), flags)) {
        return std::unexpected(renameError(from, to, GetLastError()));
    }
    return {};
}

} // namespace

sysResult<> rename(std::string_view from, std::string_view to) {
    return moveEntry(from, to, MOVEFILE_REPLACE_EXISTING);
}

sysResult<> renameNoReplace(std::string_view from, std::string_view to) {
    return moveEntry(from, to, 0);
}

namespace {

// Access denied also answers a rename onto a folder or a read-only file, which no wait mends;
// only onto a plain existing file may it be another program's brief hold.
bool mayBeHeldBriefly(DWORD code, std::string_view target) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return true;
    }
    if (code != ERROR_ACCESS_DENIED || hasNul(target)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(win32Path(target).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// A scanner usually lets go within tens of milliseconds; a thumbnailer of a large video may
// take a second or more.
constexpr DWORD firstPause = 10;
constexpr DWORD longestPause = 250;
constexpr DWORD allPauses = 2000;

} // namespace

sysResult<> retryWhileHeld(const std::function<sysResult<>()> &attempt,
                           const std::function<void(DWORD)> &pause, std::string_view target) {
    DWORD paused = 0;
    DWORD next = firstPause;
    for (;;) {
        auto outcome = attempt();
        if (outcome || paused == allPauses || !mayBeHeldBriefly(outcome.error().code, target)) {
            return outcome;
        }
        const DWORD wait = std::min(next, allPauses - paused);
        pause(wait);
        paused += wait;
        next = std::min(next * 2, longestPause);
    }
}

sysResult<> renameRetrying(std::string_view from, std::string_view to) {
    return retryWhileHeld([&] { return rename(from, to); }, Sleep, to);
}

sysResult<> renameNoReplaceRetrying(std::string_view from, std::string_view to) {
    return retryWhileHeld([&] { return renameNoReplace(from, to); }, Sleep, to);
}

std::string temporaryName(std::string_view target, std::string_view prefix,
                          std::string_view suffix) {
    std::string name(prefix);
    name += paths::base(target);
    name += suffix;
    return paths::join({paths::dir(target), name});
}

sysResult<> replaceThrough(std::string_view target, const std::string &temporary,
                           const std::function<sysResult<>(const std::string &)> &fill) {
    if (auto filled = fill(temporary); !filled) {
        // A part written to a full disk would keep it full; the removal's own failure would
        // only hide the error that matters.
        static_cast<void>(remove(temporary));
        return filled;
    }
    return renameRetrying(temporary, target);
}

sysResult<> replaceFile(std::string_view target, const std::string &temporary,
                        std::string_view data) {
    return replaceThrough(target, temporary,
                          [data](const std::string &path) { return writeFile(path, data); });
}

sysResult<> mkdir(std::string_view path) {
    auto wide = nativePath("mkdir", path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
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

bool exists(std::string_view path) {
    return stat(path).has_value();
}

} // namespace fs
