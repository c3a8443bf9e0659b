#include "ops/file_ops.h"

#include "ops/drive_limits.h"
#include "ops/page_errors.h"
#include "ops/temporaries.h"
#include "platform/base64.h"
#include "platform/fs.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

pageAnswer passThrough(const systemError &error) {
    return std::unexpected(error.text());
}

const json done = true;

// CreateFile and CreateDirectory make no missing parent, so a change inside a library that has
// gone fails with "not found"; the page is told why rather than shown a path it cannot help.
pageAnswer failedChange(const libraryContext &lib, const systemError &error) {
    if (error.notFound() && !lib.present()) {
        return pageErrors::libraryGone();
    }
    return passThrough(error);
}

entryKind kindOf(bool dir) {
    return dir ? entryKind::directory : entryKind::file;
}

// The name a message shows: the last element of the resolved path.
std::string nameOf(const std::string &path) {
    return paths::base(path);
}

// Nothing is ever written next to the library folder, which a temporary file for the folder
// itself would be.
bool isLibrary(const libraryContext &lib, const std::string &path) {
    return paths::samePath(path, lib.Root);
}

// A text field read in place: the content of a large write is not copied.
std::string_view textView(const pageRequest &request, const std::string &name) {
    const auto it = request.find(name);
    if (it == request.end() || !it->second.is_string()) {
        return {};
    }
    return it->second.get_ref<const json::string_t &>();
}

// The file's content as Base64 text, read straight into the answer's own string: the bytes go
// to its tail and are encoded forward in place, so a large file is held only once, as text.
// The file is read as far as its size when opened.
sysResult<json> base64OfFile(const std::string &path) {
    auto file = fs::openSized(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto bytes = static_cast<std::size_t>(file->size);
    json text = json::string_t();
    std::optional<systemError> failure;
    text.get_ref<json::string_t &>().resize_and_overwrite(
        base64::encodedLength(bytes), [&](char *out, std::size_t capacity) -> std::size_t {
            char *tail = out + capacity - bytes;
            const auto filled = file->file.readFull({tail, bytes});
            if (!filled) {
                failure = filled.error();
                return 0;
            }
            // A file that shrank meanwhile gives a shorter text, whose tail begins elsewhere.
            const std::size_t length = base64::encodedLength(*filled);
            char *start = out + length - *filled;
            std::memmove(start, tail, *filled);
            base64::encodeInto({start, *filled}, out);
            return length;
        });
    if (failure) {
        return std::unexpected(*failure);
    }
    return text;
}

// Large enough that writing a piece costs little beside decoding it, small beside any content
// worth decoding in pieces.
constexpr std::size_t decodedPiece = 1 << 20;

// Creates or truncates path and writes text's content to it, decoded a piece at a time straight
// from the request: a large write never holds its bytes whole beside their Base64. The content
// is on the disk before the file is closed, so the rename that places it never names an empty
// or zeroed file after a power cut.
sysResult<> writeDecoded(const std::string &path, std::string_view text) {
    auto file = fs::openFile::create(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    base64::pieces content(text);
    // A small save's buffer is only as large as its content (whole groups of three bytes, as
    // the decoder fills them): a fresh megabyte for each one costs more than its write.
    const std::size_t bytes = base64::decodedLength(text).value_or(0);
    const std::size_t length = std::clamp<std::size_t>((bytes + 2) / 3 * 3, 3, decodedPiece);
    const auto piece = std::make_unique_for_overwrite<char[]>(length);
    while (const std::size_t decoded = content.next({piece.get(), length})) {
        if (auto written = file->write({piece.get(), decoded}); !written) {
            return written;
        }
    }
    // On the disk before the rename names it, or a power cut could leave the name on zeros.
    if (auto flushed = file->flush(); !flushed) {
        return flushed;
    }
    return file->close();
}

// Without recursive only the entry itself is deleted, so a folder whose listing failed above
// is never emptied behind the page's back. A path that has vanished counts as deleted.
sysResult<> deleteEntry(const std::string &path, bool recursive) {
    if (recursive) {
        return fs::removeAll(path);
    }
    auto removed = fs::remove(path);
    if (!removed && removed.error().notFound()) {
        return {};
    }
    return removed;
}

// The names are moved into the answer and every pair is made in place: a folder of a club's whole
// archive holds tens of thousands of entries.
json listing(std::vector<fs::folderEntry> entries) {
    const json file = kindName(entryKind::file);
    const json directory = kindName(entryKind::directory);
    json pairs = json::array();
    json::array_t &answer = pairs.get_ref<json::array_t &>();
    answer.reserve(entries.size());
    for (fs::folderEntry &entry : entries) {
        json::array_t pair;
        pair.reserve(2);
        pair.emplace_back(std::move(entry.name));
        pair.push_back(entry.dir ? directory : file);
        answer.emplace_back(std::move(pair));
    }
    return pairs;
}

pageAnswer root(const libraryContext &lib, const pageRequest &) {
    json answer = json::object();
    answer["name"] = paths::base(lib.Root);
    answer["url"] = FileURL(lib.Root) + "/";
    answer["edition"] = editionName(lib.Edition);
    answer["path"] = lib.Root;
    answer["chooseLibrary"] = lib.switchable();
    return answer;
}

pageAnswer dir(const libraryContext &lib, const pageRequest &request, const std::string &path) {
    const entryKind found = kind(path);
    if (found == entryKind::file) {
        return pageErrors::isAFile({nameOf(path)});
    }
    if (found == entryKind::directory) {
        return done;
    }
    if (!flag(request, "create")) {
        return pageErrors::notFound({nameOf(path)});
    }
    if (isLibrary(lib, path)) {
        return pageErrors::libraryGone();
    }
    if (auto made = fs::mkdir(path); !made) {
        return failedChange(lib, made.error());
    }
    return done;
}

pageAnswer file(const libraryContext &lib, const pageRequest &request, const std::string &path) {
    const entryKind found = kind(path);
    if (found == entryKind::file) {
        return done;
    }
    if (found == entryKind::directory) {
        return pageErrors::isAFolder({nameOf(path)});
    }
    if (!flag(request, "create")) {
        return pageErrors::notFound({nameOf(path)});
    }
    if (isLibrary(lib, path)) {
        return pageErrors::libraryGone();
    }
    auto made = fs::openFile::create(path);
    if (!made) {
        return failedChange(lib, made.error());
    }
    if (auto closed = made->close(); !closed) {
        return passThrough(closed.error());
    }
    return done;
}

pageAnswer list(const libraryContext &, const pageRequest &, const std::string &path) {
    auto entries = fs::readDir(path);
    if (!entries) {
        return pageErrors::folderNotFound();
    }
    return listing(std::move(*entries));
}

pageAnswer read(const libraryContext &, const pageRequest &, const std::string &path) {
    auto text = base64OfFile(path);
    if (!text) {
        if (text.error().notFound()) {
            return pageErrors::notFound({nameOf(path)});
        }
        return passThrough(text.error());
    }
    return std::move(*text);
}

pageAnswer write(const libraryContext &lib, const pageRequest &request, const std::string &path) {
    const std::string_view text = textView(request, "base64");
    if (!base64::decodedLength(text)) {
        return pageErrors::badData();
    }
    if (isLibrary(lib, path)) {
        return pageErrors::writeLibrary();
    }
    const auto fill = [text](const std::string &writing) { return writeDecoded(writing, text); };
    if (auto written = fs::replaceThrough(fs::temporaryName(path, ".", ".writing"), fill,
                                          fs::renameOnto(path));
        !written) {
        return failedChange(lib, written.error());
    }
    return done;
}

pageAnswer entryStatus(const libraryContext &, const pageRequest &, const std::string &path) {
    const auto status = fs::stat(path);
    if (!status) {
        return pageErrors::notFound({nameOf(path)});
    }
    return json{{"kind", kindName(kindOf(status->dir))}, {"size", status->size}};
}

pageAnswer copy(const libraryContext &lib, const std::string &from, const std::string &to) {
    if (isLibrary(lib, to)) {
        return pageErrors::writeLibrary();
    }
    // A source that cannot be read fails the copy itself, with its own error.
    if (const auto source = fs::stat(from)) {
        if (const auto refused = unstorableIn(paths::dir(to), source->size)) {
            return pageErrors::tooLargeForDrive(
                {nameOf(from), refused->drive, refused->fileSystem});
        }
    }
    const auto fill = [&from](const std::string &copying) { return fs::copyFile(from, copying); };
    const std::string temporary = fs::temporaryName(to, ".", ".copying");
    const temporaries::entry journaled(temporary);
    if (auto copied = fs::replaceThrough(temporary, fill, fs::renameOnto(to)); !copied) {
        return failedChange(lib, copied.error());
    }
    return done;
}

// A new spelling of from's own name, such as CASE.xml for Case.xml: the name is taken by the
// entry being renamed, not by another. Where letter case counts in a folder, the two names are
// two entries, and the check tells them apart.
bool sameEntry(const std::string &from, const std::string &to) {
    if (!paths::samePath(from, to)) {
        return false;
    }
    const auto source = fs::identity(from);
    const auto target = fs::identity(to);
    return source && target && *source == *target;
}

pageAnswer move(const libraryContext &lib, const std::string &from, const std::string &to) {
    if (kind(to) != entryKind::none && !sameEntry(from, to)) {
        return pageErrors::alreadyExists({nameOf(to)});
    }
    if (auto renamed = fs::renameRetrying(from, to); !renamed) {
        return failedChange(lib, renamed.error());
    }
    return done;
}

pageAnswer remove(const libraryContext &lib, const pageRequest &request, const std::string &path) {
    if (isLibrary(lib, path)) {
        return pageErrors::removeLibrary();
    }
    const entryKind found = kind(path);
    if (found == entryKind::none) {
        return pageErrors::notFound({nameOf(path)});
    }
    const bool recursive = flag(request, "recursive");
    if (found == entryKind::directory && !recursive) {
        const auto entries = fs::readDir(path);
        if (entries && !entries->empty()) {
            return pageErrors::notEmpty({nameOf(path)});
        }
    }
    if (auto removed = deleteEntry(path, recursive); !removed) {
        return passThrough(removed.error());
    }
    return done;
}

} // namespace

std::span<const op> fileOps() {
    static constexpr op rows[] = {
        {"root", root},
        {"dir", onPath<dir>},
        {"file", onPath<file>},
        {"list", onPath<list>},
        {"read", onPath<read>},
        {"write", onPath<write>},
        {"stat", onPath<entryStatus>},
        {"copy", fromTo<copy>},
        {"move", fromTo<move>},
        {"remove", onPath<remove>},
    };
    return rows;
}

entryKind kind(std::string_view path) {
    const auto status = fs::stat(path);
    if (!status) {
        return entryKind::none;
    }
    return kindOf(status->dir);
}

std::string_view kindName(entryKind found) {
    switch (found) {
    case entryKind::file:
        return "file";
    case entryKind::directory:
        return "directory";
    case entryKind::none:
        break;
    }
    return "";
}
