// The Win32 file system. Every failure is a systemError whose text is the pass-through form
// "op path: message" (a rename names both paths) and which keeps the Win32 code for callers
// that translate it. Paths are absolute UTF-8 Windows paths; long ones work.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/stop.h"

namespace fs {

// Hears each change the program is about to make to the file system, on the thread making it:
// a folder made, a file created or written to, a rename, a removal, an entry sent to the
// Recycle Bin. The shipped program installs none; a test harness installs one before any other
// thread starts, to see the program between two changes or to end it there.
using changeWatcher = std::function<void()>;
void watchChanges(changeWatcher watcher);

// Tells the watcher, if one is installed, that a change is about to be made.
void aboutToChange();

// Hears what becomes of the data the program writes, for a harness that plays a power cut,
// which keeps only what was put on the disk: each piece written (the file as it was opened, the
// offset, the length), each flush of a file, and each rename made, of a file or a folder. Heard
// on the thread doing it: a piece as it is about to be written, a flush and a rename once done.
// The shipped program installs none.
struct dataWatcher {
    std::function<void(const std::string &file, std::int64_t at, std::size_t length)> wrote{};
    std::function<void(const std::string &file)> flushed{};
    std::function<void(const std::string &from, const std::string &to)> renamed{};
};
void watchData(dataWatcher watcher);
const dataWatcher &dataWatched();

// The form handed to wide Win32 calls: UTF-16, with the \\?\ prefix when the path is too long
// for the plain form.
std::wstring win32Path(std::string_view path);

struct fileStatus {
    bool dir = false;
    std::int64_t size = 0;    // 0 for a folder
    std::int64_t written = 0; // last write of a file in 100 ns units since 1601; 0 for a folder
};

// A path's fileStatus with links followed.
sysResult<fileStatus> stat(std::string_view path);

// What names the entry at path itself, links not followed: its volume's serial number and its
// file index, the same for every spelling of the path and after a rename within the volume.
sysResult<std::string> identity(std::string_view path);

// A path exists when asking for its status, links followed, succeeds.
bool exists(std::string_view path);

struct folderEntry {
    std::string name;
    bool dir = false;  // as the listing reports it, links not followed
    bool link = false; // a symbolic link, junction or other name-surrogate reparse point
};

// All entries of a folder but "." and "..", in ascending byte order of their UTF-8 names.
sysResult<std::vector<folderEntry>> readDir(std::string_view path);

// Whole-file read and write. writeFile creates or truncates the file, and its data is on the
// disk, not only in the system's cache, before it answers.
sysResult<std::string> readFile(std::string_view path);
sysResult<> writeFile(std::string_view path, std::string_view data);

// Renames, replacing an existing file at to (within one volume). Every rename asks the file
// system to have it on the disk before it answers.
sysResult<> rename(std::string_view from, std::string_view to);
// Renames only when nothing is at to; ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS otherwise.
sysResult<> renameNoReplace(std::string_view from, std::string_view to);

// Virus scanners, the search indexer and Explorer's thumbnailer open a fresh file for a moment
// without sharing delete access, which refuses a rename of it or onto it. The renames that put
// finished work in place therefore run again while they fail with a sharing violation or a lock
// violation, with growing pauses of about two seconds in all; then the last error stands.
// Access denied is waited out only when to is an existing file without the read-only
// attribute: a folder or a read-only file refuses for good.
sysResult<> renameRetrying(std::string_view from, std::string_view to);
sysResult<> renameNoReplaceRetrying(std::string_view from, std::string_view to);

// The name beside target that new content for it is written to before a rename puts it in
// place: prefix, target's own name, suffix. A leading dot keeps it out of the page's listings.
std::string temporaryName(std::string_view target, std::string_view prefix,
                          std::string_view suffix);

// A temporaryName for target that no other writer uses at the same time, in this program or
// another: "." + name + "." + the process's id and a count of its own + ".writing". Two writers
// of one file sharing a name would empty each other's content before it is placed.
std::string writersTemporaryName(std::string_view target);

// One step of replaceThrough on the temporary file it is given.
using fileStep = std::function<sysResult<>(const std::string &temporary)>;

// Puts new content in place without ever leaving it half written: fill writes the content to
// the file temporary, and place then puts that file where it belongs. A failed fill removes what
// it left at temporary; a failed place leaves the complete temporary file for inspection.
sysResult<> replaceThrough(const std::string &temporary, const fileStep &fill,
                           const fileStep &place);
// The placing step that renames the temporary file onto target by renameRetrying, replacing the
// file there.
fileStep renameOnto(std::string_view target);
// replaceThrough with data as the new content.
sysResult<> replaceFile(std::string_view target, const std::string &temporary,
                        std::string_view data);

// One folder level; and a folder with every missing parent (an existing folder is success).
sysResult<> mkdir(std::string_view path);
sysResult<> mkdirAll(std::string_view path);

// Deletes a file or an empty folder (a link as the link itself); a read-only entry loses that
// attribute first.
sysResult<> remove(std::string_view path);
// Deletes the file at path only when no handle has it open, in this program or another: it is
// opened with no sharing, which fails while anyone holds it, and goes when that handle closes.
// A link goes as the link itself. ERROR_SHARING_VIOLATION while it is held.
sysResult<> removeUnheld(std::string_view path);
// removeUnheld for a plain file alone: a folder or a link at path is left as it is, answered
// as ERROR_FILE_NOT_FOUND.
sysResult<> removeUnheldFile(std::string_view path);
// Deletes path with everything beneath it, stopping at the first failure. Links and junctions
// are deleted as links: nothing they point to is entered or deleted. A path that is already
// gone counts as deleted.
sysResult<> removeAll(std::string_view path);

// An open file handle, closed when dropped.
class openFile {
public:
    // Read-only.
    static sysResult<openFile> openRead(std::string_view path);
    // Read-write, created or truncated.
    static sysResult<openFile> create(std::string_view path);
    // Read-write, created only where nothing of that name exists (ERROR_FILE_EXISTS otherwise),
    // so that it is never a file someone else is writing.
    static sysResult<openFile> createNew(std::string_view path);

    // Bytes read into buffer; 0 at the end of the file.
    sysResult<std::size_t> read(std::span<char> buffer);
    // Reads until buffer is full or the file ends; the count of bytes read.
    sysResult<std::size_t> readFull(std::span<char> buffer);
    sysResult<> write(std::string_view data);
    // Puts what was written on the disk itself: a rename may reach the disk before the data it
    // names, and a power cut would then leave the name on an empty or zeroed file.
    sysResult<> flush();
    sysResult<std::int64_t> size();
    // Closes the handle, reporting a failure to do so; the destructor ignores it.
    sysResult<> close();

    HANDLE handle() const { return handle_.get(); }
    const std::string &path() const { return path_; }

private:
    openFile(ownedHandle handle, std::string path)
        : handle_(std::move(handle)), path_(std::move(path)) {}
    ownedHandle handle_;
    std::string path_;
};

// A file open for reading, with its size when it was opened.
struct sizedFile {
    openFile file;
    std::int64_t size = 0;
};

// Opens path read-only and reads its size.
sysResult<sizedFile> openSized(std::string_view path);

// Hears the count of bytes of each piece of a copy once it is written.
using copyProgress = std::function<void(std::int64_t)>;

// Moves every byte of in, whose size was size when it was opened, to out in pieces of
// copyBufferFor(size), telling progress (when given) of each; the count of bytes moved, which
// differs from size when in changed meanwhile. A stop asked for ends it before the next piece
// with ERROR_OPERATION_ABORTED.
sysResult<std::int64_t> copyBytes(openFile &in, openFile &out, std::int64_t size,
                                  const copyProgress &progress = {}, stopToken stop = {});

// Copies the bytes of the file from into a new file to (created or truncated), in one
// sequential pass, without attributes or times, and puts them on the disk. On a failure after to
// was opened, the partly written to stays for the caller to delete.
sysResult<> copyFile(std::string_view from, std::string_view to);

} // namespace fs
