#include "platform/detail/fs.h"
#include "platform/fs_native.h"

#include <algorithm>
#include <array>
#include <memory>

// Files opened, read, written and copied.
namespace fs {

namespace {

// Win32 calls take at most a DWORD of bytes at a time; smaller pieces also keep a slow or
// network volume from failing one giant request.
constexpr std::size_t ioChunk = 16 << 20;

sysResult<ownedHandle> openHandle(std::string_view path, DWORD access, DWORD disposition,
                                  DWORD flags) {
    auto wide = nativePath("open", path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    if (disposition != OPEN_EXISTING) {
        aboutToChange();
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
    aboutToChange();
    if (const auto &wrote = dataWatched().wrote) {
        LARGE_INTEGER at{};
        if (SetFilePointerEx(handle_.get(), {}, &at, FILE_CURRENT)) {
            wrote(path_, at.QuadPart, data.size());
        }
    }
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

sysResult<> openFile::flush() {
    if (!FlushFileBuffers(handle_.get())) {
        return std::unexpected(sysError("flush", path_, GetLastError()));
    }
    if (const auto &flushed = dataWatched().flushed) {
        flushed(path_);
    }
    return {};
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

sysResult<sizedFile> openSized(std::string_view path) {
    auto file = openFile::openRead(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto size = file->size();
    if (!size) {
        return std::unexpected(size.error());
    }
    return sizedFile{std::move(*file), *size};
}

sysResult<std::string> readFile(std::string_view path) {
    auto opened = openSized(path);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    openFile &file = opened->file;
    // One buffer sized from the file, so a large file is held once and never regrown; a file
    // that grows meanwhile is read on in small pieces.
    std::string data(static_cast<std::size_t>(opened->size), '\0');
    auto filled = file.readFull(data);
    if (!filled) {
        return std::unexpected(filled.error());
    }
    data.resize(*filled);
    std::array<char, 64 << 10> more;
    for (;;) {
        auto got = file.read(more);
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
    if (auto flushed = file->flush(); !flushed) {
        return flushed;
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
    auto source = openSized(from);
    if (!source) {
        return std::unexpected(source.error());
    }
    auto target = openFile::create(to);
    if (!target) {
        return std::unexpected(target.error());
    }
    auto copied = copyBytes(source->file, *target, source->size);
    if (!copied) {
        static_cast<void>(target->close());
        return std::unexpected(copied.error());
    }
    if (auto flushed = target->flush(); !flushed) {
        return flushed;
    }
    return target->close();
}

} // namespace fs
