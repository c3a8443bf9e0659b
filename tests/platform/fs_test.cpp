/*
 * Exercises the file system layer against real files: error texts, path forms, then reading,
 * writing, copying, renaming, retrying and deleting. The tests that touch the disk build a scratch
 * folder of their own, prepare it with the scratch helpers, make the fs call and look at the
 * outcome both through its result and through the helpers. A result holds either a value or a
 * systemError, so a test asserts which one it got before it asks for the error's text or code. The
 * retry tests mostly hand in a callback where a real caller would sleep, which lets them count and
 * add up the pauses without spending the time.
 */
#include "platform/fs.h"

#include "platform/detail/fs.h"
#include "support/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::StartsWith;

namespace {

// 1048576, held in the signed 64-bit type of the sizes below, so that a product such as 3 * MiB
// goes into a braced std::int64_t without narrowing.
constexpr std::int64_t MiB = 1 << 20;

TEST(Exists, AnyEntryWhoseStatusCanBeRead) {
    scratch::Dir s;
    scratch::put(s / "file.txt", "");
    scratch::folder(s / "folder");
    EXPECT_TRUE(fs::exists(s / "file.txt"));
    EXPECT_TRUE(fs::exists(s / "folder"));
    EXPECT_FALSE(fs::exists(s / "missing"));
    // A path that uses a file as a folder leads to no entry; the answer is a plain false, as for a
    // missing name.
    EXPECT_FALSE(fs::exists(s / "file.txt\\below"));
}

// The system's own text for a code, so tests never depend on one Windows' wording.
std::string formatted(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system makes the buffer and stores its address here,
    // which is why the address of this pointer is passed under a cast. IGNORE_INSERTS leaves
    // placeholders such as %1 as they stand, since no arguments are given to fill them.
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // The text is copied by its length before LocalFree gives the system's buffer back.
    std::wstring message(buffer, n);
    LocalFree(buffer);
    // Cuts the line break the system puts at the end: in "Text.\r\n" the last other character is
    // at 4, so 5 characters stay. With nothing but line breaks, or no text, npos + 1 wraps to 0
    // and the result is empty.
    return text::narrow(message.substr(0, message.find_last_not_of(L"\r\n") + 1));
}

// A folder path of more than 300 characters below root.
std::string deepPath(const std::string &root) {
    std::string path = root;
    // size() counts UTF-8 bytes, of which the native path has fewer units: a level such as
    // "level-0-ÄÖÜ-0123456789" adds 26 bytes with its separator but 23 UTF-16 units. From an ASCII
    // root of 50 bytes, ten levels give 310 bytes and 280 units, so the native path too is beyond
    // 260. The number keeps the names apart, and each stays far below the limit for a single name.
    for (int i = 0; path.size() <= 300; ++i) {
        path = paths::join({path, "level-" + std::to_string(i) + "-ÄÖÜ-0123456789"});
    }
    return path;
}

} // namespace

TEST(SystemMessage, UsesTheSystemTextOrTheCode) {
    EXPECT_EQ(systemMessage(ERROR_FILE_NOT_FOUND), formatted(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(systemMessage(ERROR_ACCESS_DENIED).ends_with("\n"));
    // Bit 29 is set aside for applications' own codes, so the system has no text here and the
    // fallback prints the code in decimal: 0x20000000 + 0xABCD is 536870912 + 43981 = 536914893.
    EXPECT_EQ(systemMessage(0x2000ABCD), "winapi error #536914893");
}

TEST(SysError, NamesOperationAndPathAndKeepsTheCode) {
    const systemError error = sysError("open", "C:\\lib\\Café.xml", ERROR_ACCESS_DENIED);
    EXPECT_EQ(error.text(), "open C:\\lib\\Café.xml: " + formatted(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error.code, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error.op, "open");
    EXPECT_EQ(error.path, "C:\\lib\\Café.xml");
    // An error described in the program's own words carries code 0, so it matches none of the
    // Windows codes callers compare with; the next test shows that notFound() is false for it.
    const systemError own = opError("write", "stdout", "short write");
    EXPECT_EQ(own.text(), "write stdout: short write");
    EXPECT_EQ(own.code, DWORD(0));
    // A rename has two paths; both go into the text, in the order from and to, and the second is
    // kept apart in path2.
    const systemError rename = renameError("C:\\a.xml", "C:\\b.xml", ERROR_ACCESS_DENIED);
    EXPECT_EQ(rename.text(), "rename C:\\a.xml C:\\b.xml: " + formatted(ERROR_ACCESS_DENIED));
    EXPECT_EQ(rename.path2, "C:\\b.xml");
    // Here the message is the whole text, with no operation or path put before it, while the code
    // still tells callers what kind of failure it was.
    const systemError message = systemError::own("The move was stopped.", ERROR_CANCELLED);
    EXPECT_EQ(message.text(), "The move was stopped.");
    EXPECT_EQ(message.code, DWORD(ERROR_CANCELLED));
}

// A missing file, a missing folder on the way and a vanished network share all mean "not
// there"; refusals and locks do not.
TEST(SysError, NotFoundForMissingEntriesOnly) {
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH}) {
        EXPECT_TRUE(sysError("stat", "x", code).notFound()) << code;
    }
    // The casts give the list one type: the plain 0 is an int while the macros are longs, and a
    // braced list of mixed types would not compile.
    for (const DWORD code : {DWORD(0), DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_SHARING_VIOLATION),
                             DWORD(ERROR_INVALID_NAME)}) {
        EXPECT_FALSE(sysError("stat", "x", code).notFound()) << code;
    }
}

TEST(Win32Path, ShortPathsStayPlainLongOnesGetTheLongForm) {
    EXPECT_EQ(fs::win32Path("C:\\lib\\é.xml"), L"C:\\lib\\é.xml");
    // 300 characters take each path below beyond the classic limit of 260, whatever stands before
    // them.
    const std::string tail(300, 'x');
    EXPECT_EQ(fs::win32Path("C:\\" + tail), text::widen("\\\\?\\C:\\" + tail));
    EXPECT_EQ(fs::win32Path("C:/" + tail), text::widen("\\\\?\\C:\\" + tail));
    EXPECT_EQ(fs::win32Path("\\\\server\\share\\" + tail),
              text::widen("\\\\?\\UNC\\server\\share\\" + tail));
    // A path already in the long form passes through as it is; a second prefix would make it
    // invalid.
    EXPECT_EQ(fs::win32Path("\\\\?\\C:\\" + tail), text::widen("\\\\?\\C:\\" + tail));
}

TEST(Stat, ReportsKindAndSize) {
    scratch::Dir dir;
    scratch::put(dir / "clip.xml", "12345");
    const auto file = fs::stat(dir / "clip.xml");
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_FALSE(file->dir);
    EXPECT_EQ(file->size, 5);
    const auto folder = fs::stat(dir.path());
    ASSERT_TRUE(folder) << folder.error().text();
    EXPECT_TRUE(folder->dir);
    // A folder reports 0, so code that adds up sizes may include folders without counting anything
    // for them.
    EXPECT_EQ(folder->size, 0);
}

TEST(Stat, MissingEntriesNameTheOperationAndPath) {
    scratch::Dir dir;
    // Two ways of being absent: the file itself is missing, or a folder on the way to it is.
    for (const std::string &path : {dir / "nope.xml", dir / "no\\such\\clip.xml"}) {
        const auto status = fs::stat(path);
        ASSERT_FALSE(status) << path;
        EXPECT_THAT(status.error().text(), StartsWith("stat " + path + ": "));
        // Windows tells the two cases apart by code. Both count as notFound(), so either one is
        // accepted for either path.
        EXPECT_TRUE(status.error().code == ERROR_FILE_NOT_FOUND ||
                    status.error().code == ERROR_PATH_NOT_FOUND)
            << status.error().code;
    }
}

TEST(ReadDir, SortsByUtf8BytesAndReportsKinds) {
    scratch::Dir dir;
    // Made in an order that is not the sorted one, with upper and lower case, a hidden-style name
    // and names beginning outside ASCII.
    for (const char *name : {"a.xml", "Ä.xml", "B.xml", "_x", "é", ".hidden", "ab"}) {
        scratch::put(dir / name, "");
    }
    scratch::folder(dir / "Zfolder");
    const auto entries = fs::readDir(dir.path());
    ASSERT_TRUE(entries) << entries.error().text();
    std::vector<std::string> names;
    for (const fs::folderEntry &entry : *entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.dir, entry.name == "Zfolder") << entry.name;
        EXPECT_FALSE(entry.link) << entry.name;
    }
    // Bytes are compared as unsigned values: '.' is 2E, 'B' 42, 'Z' 5A, '_' 5F, 'a' 61, and both Ä
    // (C3 84) and é (C3 A9) come after them. "a.xml" precedes "ab" because 2E is less than 62. A
    // comparison of signed bytes would put Ä and é first, and one that ignored case would put
    // "a.xml" before "B.xml".
    EXPECT_THAT(names,
                ElementsAre(".hidden", "B.xml", "Zfolder", "_x", "a.xml", "ab", "Ä.xml", "é"));
}

TEST(ReadDir, EmptyFolderGivesNoEntries) {
    scratch::Dir dir;
    const auto entries = fs::readDir(dir.path());
    ASSERT_TRUE(entries) << entries.error().text();
    // Windows lists "." and ".." even for an empty folder; they must be dropped, or code that
    // walks a tree would run in circles or climb out of it.
    EXPECT_TRUE(entries->empty());
}

TEST(ReadDir, FailsForAMissingFolderAndForAFile) {
    scratch::Dir dir;
    scratch::put(dir / "clip.xml", "x");
    // Listing a file is an error, not an empty list, so a caller cannot mistake a file for an
    // empty folder.
    for (const std::string &path : {dir / "nope", dir / "clip.xml"}) {
        const auto entries = fs::readDir(path);
        ASSERT_FALSE(entries) << path;
        EXPECT_THAT(entries.error().text(), StartsWith("readdir " + path + ": "));
    }
}

TEST(ReadDir, MarksLinksAsLinks) {
    if (!scratch::underWine()) {
        GTEST_SKIP() << "the link is made from the Linux side";
    }
    scratch::Dir dir;
    scratch::put(dir / "target\\clip.xml", "x");
    scratch::folder(dir / "lib");
    // A fatal assertion inside a helper leaves just that helper; the wrapper makes the test stop
    // as well instead of going on without the link.
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(dir / "lib\\link", dir / "target"));
    const auto entries = fs::readDir(dir / "lib");
    // Taken away before the assertions, since one that fails returns at once and would leave the
    // link in the scratch folder.
    scratch::unlinkUnix(dir / "lib\\link");
    ASSERT_TRUE(entries) << entries.error().text();
    ASSERT_EQ(entries->size(), 1u);
    // A link to a folder has both marks. Code that descends on dir alone would follow the link, so
    // it has to look at link first.
    EXPECT_TRUE((*entries)[0].link);
    EXPECT_TRUE((*entries)[0].dir);
}

TEST(ReadWriteFile, RoundTripsEveryByteUnderANonAsciiName) {
    scratch::Dir dir;
    const std::string path = dir / "Spiel – Ü.bin";
    const std::string bytes = scratch::allBytes();
    ASSERT_TRUE(fs::writeFile(path, bytes));
    // Looking at the file before readFile does keeps the two directions apart: a change made on
    // writing and undone on reading would otherwise pass.
    EXPECT_EQ(scratch::get(path), bytes);
    const auto read = fs::readFile(path);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, bytes);
}

TEST(ReadWriteFile, WriteTruncatesLongerContentAndEmptyContentMakesAnEmptyFile) {
    scratch::Dir dir;
    const std::string path = dir / "clip.xml";
    scratch::put(path, "a much longer old content");
    // The new content is shorter on purpose: without truncation the file would read "newuch longer
    // old content".
    ASSERT_TRUE(fs::writeFile(path, "new"));
    EXPECT_EQ(scratch::get(path), "new");
    ASSERT_TRUE(fs::writeFile(path, ""));
    const auto read = fs::readFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "");
}

TEST(ReadWriteFile, FailuresNameTheStepAndKeepTheCode) {
    scratch::Dir dir;
    const auto missing = fs::readFile(dir / "clip.xml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "open " + (dir / "clip.xml") + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing.error().code, DWORD(ERROR_FILE_NOT_FOUND));

    // A missing folder on the way keeps its own code, so a caller can tell it from a missing file.
    const auto noFolder = fs::readFile(dir / "notes\\clip.xml");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().code, DWORD(ERROR_PATH_NOT_FOUND));

    // Opening a folder as a file already fails at the open step. Its code must not be "file not
    // found", or callers would take the name for free.
    const auto folder = fs::readFile(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_THAT(folder.error().text(), StartsWith("open " + dir.path() + ": "));
    EXPECT_NE(folder.error().code, DWORD(ERROR_FILE_NOT_FOUND));

    const auto write = fs::writeFile(dir / "notes\\clip.xml", "x");
    ASSERT_FALSE(write);
    EXPECT_THAT(write.error().text(), StartsWith("open " + (dir / "notes\\clip.xml") + ": "));
    // writeFile does not make parent folders; a caller that needs them has to run mkdirAll first.
    EXPECT_FALSE(scratch::exists(dir / "notes"));
}

TEST(ReadWriteFile, RefusesPathsWithANul) {
    scratch::Dir dir;
    scratch::put(dir / "a", "kept");
    // The NUL is added as a string of length one because a literal "\0b" would end at it. Windows
    // reads a path up to the first NUL, so without a refusal these calls would overwrite or delete
    // "a", a file the caller did not name.
    const std::string withNul = (dir / "a") + std::string(1, '\0') + "b";
    EXPECT_FALSE(fs::writeFile(withNul, "x"));
    EXPECT_EQ(scratch::get(dir / "a"), "kept");
    EXPECT_FALSE(fs::removeAll(withNul));
    EXPECT_TRUE(scratch::exists(dir / "a"));
}

TEST(File, CreateWriteReadAndClose) {
    scratch::Dir dir;
    const std::string path = dir / "clip.bin";
    auto file = fs::openFile::create(path);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write("hello"));
    // The fallback is a value the file cannot have, so a failed size() fails this check as well.
    EXPECT_EQ(file->size().value_or(-1), 5);
    ASSERT_TRUE(file->close());
    EXPECT_TRUE(file->close()) << "a second close is harmless";

    auto reader = fs::openFile::openRead(path);
    ASSERT_TRUE(reader) << reader.error().text();
    char buffer[3];
    // Five bytes through a buffer of three come as 3, then 2, then 0, where 0 means the end and is
    // not an error. Each fallback differs from the expected count, 9 instead of 0 in the last
    // read, so a failed read cannot pass for a good one.
    EXPECT_EQ(reader->read(buffer).value_or(0), 3u);
    EXPECT_EQ(std::string_view(buffer, 3), "hel");
    EXPECT_EQ(reader->read(buffer).value_or(0), 2u);
    EXPECT_EQ(reader->read(buffer).value_or(9), 0u);
}

TEST(File, OpenHandlesDoNotLockOthersOut) {
    scratch::Dir dir;
    const std::string path = dir / "clip.bin";
    scratch::put(path, "old");
    auto reader = fs::openFile::openRead(path);
    ASSERT_TRUE(reader);
    auto writer = fs::openFile::create(dir / "other.bin");
    ASSERT_TRUE(writer);
    EXPECT_TRUE(fs::readFile(path));
    EXPECT_TRUE(fs::readFile(dir / "other.bin"));
    // Renaming needs delete access, which Windows grants only if the handles already open on the
    // file share it. The writer is still open at this point, so create has to open with that
    // sharing.
    EXPECT_TRUE(fs::rename(dir / "other.bin", dir / "moved.bin"))
        << "a file open here can still be renamed";
}

TEST(File, CreateFailsWithoutTheFolder) {
    scratch::Dir dir;
    const auto file = fs::openFile::create(dir / "no\\clip.bin");
    ASSERT_FALSE(file);
    EXPECT_THAT(file.error().text(), StartsWith("open " + (dir / "no\\clip.bin") + ": "));
}

TEST(CopyBuffer, FitsSmallFilesButNeverReadsInTinyChunks) {
    constexpr std::size_t floor = 64 * 1024;
    constexpr std::size_t chunk = 8 * MiB;
    // The sizes stand on both sides of the two limits, where an error by one would show. The
    // braces make the last one 64 bits wide before the shift: 5 << 30 is 5368709120, more than an
    // int holds.
    for (const std::int64_t size :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{floor - 1}, std::int64_t{floor},
          std::int64_t{3 * MiB}, std::int64_t{chunk - 1}, std::int64_t{chunk},
          std::int64_t{5} << 30}) {
        const std::size_t buffer = fs::copyBufferFor(size);
        const auto bytes = static_cast<std::size_t>(size);
        // A file that was empty or small when opened may grow while it is copied: reads stay
        // at 64 KiB or more, so it does not crawl a few bytes at a time.
        EXPECT_GE(buffer, floor) << size;
        // A large file is read a chunk at a time, never held whole.
        EXPECT_LE(buffer, chunk) << size;
        if (bytes < chunk) {
            // One read takes a smaller file whole and the next shows its end; no more memory
            // than that (or the floor) is taken.
            EXPECT_GT(buffer, bytes) << size;
            // Together with the floor above this leaves one possible answer, the larger of floor
            // and bytes + 1. For 65535 bytes that is 65536, for 65536 it is 65537, and for one
            // byte less than the chunk it is the chunk itself.
            EXPECT_LE(buffer, std::max(floor, bytes + 1)) << size;
        } else {
            EXPECT_EQ(buffer, chunk) << size;
        }
    }
}

TEST(CopyFile, CopiesBytesIntoANewOrTruncatedFile) {
    scratch::Dir dir;
    const auto at = [&dir](const char *name) { return dir / name; };
    const std::string bytes = scratch::allBytes();
    scratch::put(at("source.bin"), bytes);
    // The old target is filled with 4096 bytes, so a copy that did not truncate would leave some
    // of them after a shorter source.
    scratch::put(at("target.bin"), std::string(4096, 'x'));
    ASSERT_TRUE(fs::copyFile(at("source.bin"), at("target.bin")));
    EXPECT_EQ(scratch::get(at("target.bin")), bytes);
    // The source has to be opened before the target is created; the other way round, a missing
    // source would leave an empty other.bin, or empty a target that was already there.
    const auto missing = fs::copyFile(at("missing.bin"), at("other.bin"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(scratch::exists(at("other.bin"))) << "nothing is made when the source fails";
}

TEST(Rename, ReplacesAnExistingFile) {
    scratch::Dir dir;
    scratch::put(dir / ".clip.xml.writing", "new");
    scratch::put(dir / "clip.xml", "old");
    ASSERT_TRUE(fs::rename(dir / ".clip.xml.writing", dir / "clip.xml"));
    EXPECT_EQ(scratch::get(dir / "clip.xml"), "new");
    EXPECT_FALSE(scratch::exists(dir / ".clip.xml.writing"));
}

TEST(Rename, FailureNamesBothPaths) {
    scratch::Dir dir;
    const auto renamed = fs::rename(dir / "gone", dir / "there");
    ASSERT_FALSE(renamed);
    EXPECT_THAT(renamed.error().text(),
                StartsWith("rename " + (dir / "gone") + " " + (dir / "there") + ": "));
    EXPECT_EQ(renamed.error().code, DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(Rename, NoReplaceLeavesBothInPlace) {
    scratch::Dir dir;
    scratch::put(dir / "a", "a");
    scratch::put(dir / "b", "b");
    const auto renamed = fs::renameNoReplace(dir / "a", dir / "b");
    ASSERT_FALSE(renamed);
    // Either code says that the name is taken; callers that treat this case apart should accept
    // both.
    EXPECT_TRUE(renamed.error().code == ERROR_ALREADY_EXISTS ||
                renamed.error().code == ERROR_FILE_EXISTS)
        << renamed.error().code;
    EXPECT_EQ(scratch::get(dir / "a"), "a");
    EXPECT_EQ(scratch::get(dir / "b"), "b");
    // The same call goes through once the new name is free, so the refusal above came from the
    // existing target.
    ASSERT_TRUE(fs::renameNoReplace(dir / "a", dir / "c"));
    EXPECT_EQ(scratch::get(dir / "c"), "a");
}

namespace {

// An attempt that fails with code the first `failures` times and then succeeds; each failure's
// text tells which run it was.
struct Attempts {
    DWORD code;
    // 1000 is more runs than the retries reach, so it stands for a failure that does not end.
    int failures;
    // Counts successful runs too. The tests pass the object through std::ref, so the count lands
    // here and not in a copy.
    int runs = 0;
    sysResult<> operator()() {
        ++runs;
        // The count is raised first: with failures at 3, runs 1 to 3 fail and run 4 succeeds.
        if (runs > failures) {
            return {};
        }
        return std::unexpected(systemError::own("run " + std::to_string(runs), code));
    }
};

DWORD total(const std::vector<DWORD> &pauses) {
    // The start value sets the type of the sum, which keeps it a DWORD like the pauses.
    return std::accumulate(pauses.begin(), pauses.end(), DWORD(0));
}

} // namespace

TEST(RetryWhileHeld, WaitsAboutTwoSecondsForAHeldFileThenAnswersTheLastError) {
    scratch::Dir dir;
    scratch::put(dir / "clip.mp4", "old");
    // Access denied is ambiguous: Windows gives it for a held file but also for lasting refusals.
    // It is retried here because the target is an existing, writable file.
    for (const DWORD code : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED}) {
        Attempts attempts{code, 1000};
        std::vector<DWORD> pauses;
        // The second argument takes the place of the sleep and notes the milliseconds asked for.
        // The third is the target, which the tests for access denied below show to matter.
        const auto outcome = fs::retryWhileHeld(
            std::ref(attempts), [&](DWORD ms) { pauses.push_back(ms); }, dir / "clip.mp4");
        ASSERT_FALSE(outcome) << code;
        // The limits force short pauses first and longer ones later: with at most 20 ms at the
        // start and 250 ms at the longest, 2000 ms take at least nine pauses and so ten runs.
        EXPECT_EQ(total(pauses), 2000u) << code;
        EXPECT_LE(pauses.front(), 20u) << "a brief hold costs little";
        EXPECT_LE(*std::ranges::max_element(pauses), 250u);
        // One attempt comes before the first pause and one after each pause, so no wait is spent
        // without trying again afterwards.
        EXPECT_EQ(attempts.runs, static_cast<int>(pauses.size()) + 1);
        // The number in the text shows that the error of the last run is answered, not that of the
        // first.
        EXPECT_EQ(outcome.error().text(), "run " + std::to_string(attempts.runs));
        EXPECT_EQ(outcome.error().code, code);
    }
}

TEST(RetryWhileHeld, StopsWaitingOnceTheAttemptSucceeds) {
    Attempts attempts{ERROR_SHARING_VIOLATION, 3};
    std::vector<DWORD> pauses;
    EXPECT_TRUE(fs::retryWhileHeld(
        std::ref(attempts), [&](DWORD ms) { pauses.push_back(ms); }, ""));
    // Three failures cost three pauses; the fourth run succeeds and nothing is waited for after
    // it.
    EXPECT_EQ(attempts.runs, 4);
    EXPECT_EQ(pauses.size(), 3u);
}

TEST(RetryWhileHeld, OtherFailuresAnswerAtOnce) {
    // None of these codes describes a file that someone holds, so waiting would only delay the
    // answer.
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ALREADY_EXISTS,
                             ERROR_NOT_SAME_DEVICE, ERROR_DISK_FULL}) {
        Attempts attempts{code, 1000};
        std::vector<DWORD> pauses;
        const auto outcome = fs::retryWhileHeld(
            std::ref(attempts), [&](DWORD ms) { pauses.push_back(ms); }, "");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, code);
        EXPECT_EQ(attempts.runs, 1) << code;
        EXPECT_TRUE(pauses.empty()) << code;
    }
}

// Access denied onto these is the target's own refusal, which no wait mends.
TEST(RetryWhileHeld, AccessDeniedOntoAFolderOrAReadOnlyFileAnswersAtOnce) {
    scratch::Dir dir;
    scratch::folder(dir / "folder");
    scratch::put(dir / "locked.mp4", "kept");
    ASSERT_TRUE(
        SetFileAttributesW(scratch::native(dir / "locked.mp4").c_str(), FILE_ATTRIBUTE_READONLY));
    // The missing target belongs here too: a file that is not there cannot be held, so the refusal
    // must have another cause.
    for (const std::string &target : {dir / "folder", dir / "locked.mp4", dir / "missing.mp4"}) {
        Attempts attempts{ERROR_ACCESS_DENIED, 1000};
        std::vector<DWORD> pauses;
        const auto outcome = fs::retryWhileHeld(
            std::ref(attempts), [&](DWORD ms) { pauses.push_back(ms); }, target);
        ASSERT_FALSE(outcome) << target;
        EXPECT_EQ(attempts.runs, 1) << target;
        EXPECT_TRUE(pauses.empty()) << target;
    }
    // Windows refuses to delete a read-only file, so the attribute is taken off before the scratch
    // folder is cleared away.
    SetFileAttributesW(scratch::native(dir / "locked.mp4").c_str(), FILE_ATTRIBUTE_NORMAL);
}

namespace {

// Opens path as a virus scanner does: reading, without sharing delete access.
HANDLE holdWithoutDelete(const std::string &path) {
    // Leaving out FILE_SHARE_DELETE is what blocks a rename of this file or onto it, while others
    // can still read and write. The caller closes the handle; failure gives INVALID_HANDLE_VALUE,
    // not null.
    return CreateFileW(scratch::native(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

TEST(RenameRetrying, GoesThroughOnceAHoldOnEitherFileEnds) {
    // A rename touches two files, and a hold on the target or on the source stops it equally.
    for (const char *held : {"clip.mp4", ".clip.mp4.writing"}) {
        scratch::Dir dir;
        scratch::put(dir / ".clip.mp4.writing", "new");
        scratch::put(dir / "clip.mp4", "old");
        HANDLE hold = holdWithoutDelete(dir / held);
        ASSERT_NE(hold, INVALID_HANDLE_VALUE) << held;
        // The holder lets go during the first pause, so the first attempt surely met the hold.
        int pauses = 0;
        // Repeats the real rename but brings its own pause, which lets the test end the hold at a
        // known moment instead of racing a timer.
        const auto renamed = fs::retryWhileHeld(
            [&] { return fs::rename(dir / ".clip.mp4.writing", dir / "clip.mp4"); },
            [&](DWORD) {
                // The counter is raised on each pause but the handle is closed on the first alone;
                // closing it again could hit another handle that got the same value.
                if (pauses++ == 0) {
                    CloseHandle(hold);
                }
            },
            dir / "clip.mp4");
        // The text after << is evaluated only when the check fails, so error() is not asked of a
        // successful result.
        EXPECT_TRUE(renamed) << held << ": " << renamed.error().text();
        EXPECT_EQ(pauses, 1) << held;
        EXPECT_EQ(scratch::get(dir / "clip.mp4"), "new") << held;
        EXPECT_FALSE(scratch::exists(dir / ".clip.mp4.writing")) << held;
    }
}

TEST(RenameRetrying, AHoldThatLastsFailsAsAPlainRenameWouldAndLosesNothing) {
    scratch::Dir dir;
    scratch::put(dir / ".clip.mp4.copying", "new");
    scratch::put(dir / "clip.mp4", "old");
    HANDLE hold = holdWithoutDelete(dir / "clip.mp4");
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    const auto renamed = fs::renameRetrying(dir / ".clip.mp4.copying", dir / "clip.mp4");
    // Closed after the call has returned, so the hold outlasted its retries, and before the
    // assertions, so a failing one cannot leave the file held.
    CloseHandle(hold);
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().code == ERROR_ACCESS_DENIED ||
                renamed.error().code == ERROR_SHARING_VIOLATION)
        << renamed.error().code;
    // The text is that of a single rename with both paths; nothing in it speaks of the retries.
    EXPECT_EQ(renamed.error().text(), "rename " + (dir / ".clip.mp4.copying") + " " +
                                          (dir / "clip.mp4") + ": " +
                                          formatted(renamed.error().code));
    EXPECT_EQ(scratch::get(dir / ".clip.mp4.copying"), "new");
    EXPECT_EQ(scratch::get(dir / "clip.mp4"), "old");
}

TEST(TemporaryName, SitsBesideTheTargetWithPrefixAndSuffix) {
    // The prefix goes before the last name and the suffix after its extension. Staying in the
    // target's folder keeps the temporary file on the same volume, where the final rename does not
    // have to copy.
    EXPECT_EQ(fs::temporaryName("D:\\lib\\video\\Match.mp4", ".", ".copying"),
              "D:\\lib\\video\\.Match.mp4.copying");
    // An empty prefix is allowed, and forward slashes come back as backslashes.
    EXPECT_EQ(fs::temporaryName("D:/lib/app/main.js", "", ".tmp"), "D:\\lib\\app\\main.js.tmp");
}

TEST(ReplaceFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    scratch::Dir dir;
    scratch::put(dir / "clip.xml", "an old and longer content");
    ASSERT_TRUE(fs::replaceFile(dir / "clip.xml", dir / ".clip.xml.writing", "new"));
    EXPECT_EQ(scratch::get(dir / "clip.xml"), "new");
    EXPECT_FALSE(scratch::exists(dir / ".clip.xml.writing"));
}

// A fill that fails part way leaves the target as it was and no partial file; a rename that
// fails keeps the complete temporary file.
TEST(ReplaceThrough, FailuresNeverTouchTheTarget) {
    scratch::Dir dir;
    scratch::put(dir / "clip.xml", "old");
    // Leaves a partial file and then fails, as a write on a full disk would.
    const auto partly = [](const std::string &temporary) -> sysResult<> {
        scratch::put(temporary, "part");
        return std::unexpected(sysError("write", temporary, ERROR_DISK_FULL));
    };
    const auto filled =
        fs::replaceThrough(dir / ".clip.xml.writing", partly, fs::renameOnto(dir / "clip.xml"));
    ASSERT_FALSE(filled);
    // The caller gets the fill's own error, not one from removing the partial file.
    EXPECT_EQ(filled.error().code, DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(scratch::get(dir / "clip.xml"), "old");
    EXPECT_FALSE(scratch::exists(dir / ".clip.xml.writing"));

    // A file cannot be renamed onto a folder, so here the fill completes and the last step fails.
    scratch::put(dir / "folder\\inner.xml", "kept");
    const auto renamed = fs::replaceFile(dir / "folder", dir / ".folder.writing", "new");
    ASSERT_FALSE(renamed);
    EXPECT_THAT(renamed.error().text(), StartsWith("rename " + (dir / ".folder.writing") + " "));
    // By now the temporary file is the one place that holds the complete new content, so deleting
    // it would lose that content.
    EXPECT_EQ(scratch::get(dir / ".folder.writing"), "new");
    EXPECT_EQ(scratch::get(dir / "folder\\inner.xml"), "kept");
}

TEST(Mkdir, MakesOneLevelOnly) {
    scratch::Dir dir;
    const auto deep = fs::mkdir(dir / "a\\b");
    ASSERT_FALSE(deep);
    EXPECT_THAT(deep.error().text(), StartsWith("mkdir " + (dir / "a\\b") + ": "));
    // The failed call leaves nothing behind, not even the upper level.
    EXPECT_FALSE(scratch::exists(dir / "a"));
    ASSERT_TRUE(fs::mkdir(dir / "a"));
    ASSERT_TRUE(fs::mkdir(dir / "a\\b"));
    EXPECT_FALSE(fs::mkdir(dir / "a")) << "an existing folder is a failure for one level";
}

TEST(MkdirAll, MakesMissingParentsAndAcceptsAnExistingFolder) {
    scratch::Dir dir;
    ASSERT_TRUE(fs::mkdirAll(dir / "a\\b\\c"));
    EXPECT_TRUE(fs::stat(dir / "a\\b\\c").value_or(fs::fileStatus{}).dir);
    EXPECT_TRUE(fs::mkdirAll(dir / "a\\b\\c"));
    EXPECT_TRUE(fs::mkdirAll(dir / "a"));
    // A library moved to the top of a drive needs its folder, the drive root, "made".
    const std::string root(paths::volumeName(dir.path()));
    // volumeName gives the drive without its backslash, as in "C:", which alone would mean the
    // current folder of that drive; with the backslash it is the root.
    EXPECT_TRUE(fs::mkdirAll(root + "\\"));
}

TEST(MkdirAll, FailsWhenAFileIsInTheWay) {
    scratch::Dir dir;
    scratch::put(dir / "a", "file");
    // The file stands once where the last folder should be and once in the middle of the path. An
    // existing entry is accepted only if it is a folder.
    for (const std::string &path : {dir / "a", dir / "a\\b\\c"}) {
        const auto made = fs::mkdirAll(path);
        ASSERT_FALSE(made) << path;
        EXPECT_THAT(made.error().text(), StartsWith("mkdir "));
    }
    EXPECT_EQ(scratch::get(dir / "a"), "file");
}

TEST(Remove, DeletesAFileOrAnEmptyFolderOnly) {
    scratch::Dir dir;
    scratch::put(dir / "clip.xml", "x");
    scratch::put(dir / "full\\clip.xml", "x");
    scratch::folder(dir / "empty");
    EXPECT_TRUE(fs::remove(dir / "clip.xml"));
    EXPECT_TRUE(fs::remove(dir / "empty"));
    const auto full = fs::remove(dir / "full");
    ASSERT_FALSE(full);
    EXPECT_THAT(full.error().text(), StartsWith("remove " + (dir / "full") + ": "));
    EXPECT_TRUE(scratch::exists(dir / "full\\clip.xml"));
    // Here a missing file is a failure with its code, unlike in removeAll, which takes it as done.
    const auto missing = fs::remove(dir / "clip.xml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(scratch::exists(dir / "clip.xml"));
    EXPECT_FALSE(scratch::exists(dir / "empty"));
}

TEST(RemoveAll, DeletesATreeWithHiddenAndReadOnlyEntries) {
    scratch::Dir dir;
    const std::string tree = dir / "Spiele";
    scratch::put(tree + "\\a\\b\\clip.xml", "x");
    scratch::put(tree + "\\a\\.hidden", "x");
    scratch::put(tree + "\\locked.txt", "x");
    scratch::put(tree + "\\ü\\video.mp4", "x");
    scratch::folder(tree + "\\empty");
    // Set after the files are written. The listing must include the hidden file, or its folder
    // would not be empty when its turn comes; the read-only one needs its attribute cleared before
    // Windows deletes it.
    scratch::setAttributes(tree + "\\a\\.hidden", FILE_ATTRIBUTE_HIDDEN);
    scratch::setAttributes(tree + "\\locked.txt", FILE_ATTRIBUTE_READONLY);
    const auto removed = fs::removeAll(tree);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_FALSE(scratch::exists(tree));
    EXPECT_TRUE(scratch::exists(dir.path()));
}

TEST(RemoveAll, DeletesAFileAndTakesAMissingPathAsDeleted) {
    scratch::Dir dir;
    scratch::put(dir / "clip.xml", "x");
    EXPECT_TRUE(fs::removeAll(dir / "clip.xml"));
    EXPECT_FALSE(scratch::exists(dir / "clip.xml"));
    // Deleting again succeeds, whether the last name or a folder on the way is missing, so a
    // caller can repeat an interrupted deletion.
    EXPECT_TRUE(fs::removeAll(dir / "clip.xml"));
    EXPECT_TRUE(fs::removeAll(dir / "no\\such\\folder"));
}

// Wine cannot delete a Linux link as a link (its calls act on the target), so removing one
// whose target holds files fails there; on Windows the link goes. Either way nothing the link
// names may be entered or deleted.
TEST(RemoveAll, NeverEntersOrDeletesWhatALinkNames) {
    if (!scratch::underWine()) {
        GTEST_SKIP() << "the link is made from the Linux side";
    }
    scratch::Dir dir;
    scratch::put(dir / "outside\\keep.xml", "keep");
    scratch::put(dir / "outside\\deeper\\keep.xml", "keep");
    scratch::put(dir / "lib\\games\\clip.xml", "x");
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(dir / "lib\\games\\link", dir / "outside"));
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(dir / "lib\\top", dir / "outside"));

    // The link is met in both positions: as the very path to remove and as an entry inside the
    // tree.
    for (const std::string &path : {dir / "lib\\top", dir / "lib\\games"}) {
        const auto removed = fs::removeAll(path);
        if (!removed) {
            // The error may name the path or something below it, as in "remove
            // ...\lib\games\link"; both begin with the path.
            EXPECT_THAT(removed.error().text(), StartsWith("remove " + path));
        }
        EXPECT_EQ(scratch::get(dir / "outside\\keep.xml"), "keep") << path;
        EXPECT_EQ(scratch::get(dir / "outside\\deeper\\keep.xml"), "keep") << path;
    }
    // The ordinary file beside the link must be gone even if the link itself could not be deleted.
    EXPECT_FALSE(scratch::exists(dir / "lib\\games\\clip.xml"));
    scratch::unlinkUnix(dir / "lib\\games\\link");
    scratch::unlinkUnix(dir / "lib\\top");
}

// A leftover temporary that is a link (a hostile page or program may leave one where the next
// add of the name looks) is removed as the link; the file it names, outside the library, stays.
// Wine 8 shows a link as the file it names and deletes that file whatever the flags ask, so
// there the test has nothing to show.
TEST(RemoveUnheld, RemovesALinkAsTheLinkNeverTheFileItNames) {
    scratch::Dir dir;
    const std::string outside = dir / "outside\\Game.mp4";
    const std::string link = dir / "lib\\video\\.Game.mp4.copying";
    scratch::put(outside, "the user's");
    scratch::folder(dir / "lib\\video");
    if (scratch::underWine()) {
        ASSERT_NO_FATAL_FAILURE(scratch::symlink(link, outside));
    } else if (!CreateSymbolicLinkW(text::widen(link).c_str(), text::widen(outside).c_str(),
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "making a link needs Developer Mode or an administrator: "
                     << GetLastError();
    }
    // GetFileAttributesW describes the link itself, not its target, so a link Windows can see
    // carries the reparse point mark.
    if (!(GetFileAttributesW(text::widen(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        scratch::unlinkUnix(link);
        GTEST_SKIP() << "this file system shows the link as the file it names";
    }

    EXPECT_TRUE(fs::removeUnheld(link));

    EXPECT_FALSE(scratch::exists(link));
    EXPECT_EQ(scratch::get(outside), "the user's");
}

TEST(LongPaths, WorkBeyond260Characters) {
    scratch::Dir dir;
    const std::string deep = deepPath(dir.path());
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(fs::mkdirAll(deep));
    const std::string file = paths::join({deep, "clip.xml"});
    ASSERT_TRUE(fs::writeFile(file, "deep"));
    EXPECT_EQ(fs::readFile(file).value_or(""), "deep");
    EXPECT_EQ(fs::stat(file).value_or(fs::fileStatus{}).size, 4);
    ASSERT_TRUE(fs::rename(file, paths::join({deep, "moved.xml"})));
    const auto entries = fs::readDir(deep);
    ASSERT_TRUE(entries) << entries.error().text();
    EXPECT_THAT(*entries, ElementsAre(Field(&fs::folderEntry::name, "moved.xml")));
    // The first level deepPath made, its name written out for i = 0; removing it has to walk down
    // and delete the whole chain.
    const auto removed = fs::removeAll(paths::join({dir.path(), "level-0-ÄÖÜ-0123456789"}));
    ASSERT_TRUE(removed) << removed.error().text();
    // The fallback holds one blank entry, so a failed listing counts as not empty and fails the
    // check.
    EXPECT_TRUE(fs::readDir(dir.path()).value_or(std::vector<fs::folderEntry>{1}).empty());
}
