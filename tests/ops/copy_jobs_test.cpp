#include "ops/bridge.h"
#include "ops/copy_jobs.h"

#include "ops/detail/copy_jobs.h"
#include "support/job_wait.h"
#include "support/scratch.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::size_t MiB = 1 << 20;

// Content whose every 8 MiB chunk differs, so a chunk written twice or skipped shows.
std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    }
    return data;
}

// A bridge with a jobs owner, as start-up gives the page.
struct withJobs {
    background owner;
    Bridge bridge{{.Root = "C:\\library", .Work = &owner}};

    pageAnswer call(const pageRequest &request) { return bridge.Handle(request); }

    pageAnswer poll(const std::string &op, const std::string &id) {
        return call({{"op", op}, {"id", id}});
    }
};

const std::string noSuchJob = "NotFoundError: no such job";

// Whether the file at path grows to at least size within a few seconds.
bool reachesSize(const std::filesystem::path &path, std::uintmax_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code missing;
        const std::uintmax_t now = std::filesystem::file_size(path, missing);
        if (!missing && now >= size) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// A Linux named pipe, made by Linux's own mkfifo (Wine runs Linux programs as well), with the
// test as its writer: a copy reading it reads each piece as it is written and then waits for
// the next one.
class linuxPipe {
public:
    linuxPipe() {
        static int serial = 0;
        linuxPath_ = "/tmp/rk-pipe-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(GetTickCount64()) + "-" + std::to_string(++serial);
        path_ = "Z:" + linuxPath_;
        std::ranges::replace(path_, '/', '\\');
        if (!runLinux(L"Z:\\usr\\bin\\mkfifo", "mkfifo " + linuxPath_)) {
            return;
        }
        // Wine gives no process of a Linux program to wait for: the pipe is made once it opens.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((writer_ = open(GENERIC_WRITE)) == INVALID_HANDLE_VALUE &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    ~linuxPipe() {
        CloseHandle(writer_);
        CloseHandle(keeper_);
        // Wine cannot delete a Linux pipe.
        runLinux(L"Z:\\bin\\rm", "rm -f " + linuxPath_);
    }
    linuxPipe(const linuxPipe &) = delete;
    linuxPipe &operator=(const linuxPipe &) = delete;

    bool ok() const { return writer_ != INVALID_HANDLE_VALUE; }
    const std::string &path() const { return path_; }

    void write(std::string_view piece) {
        DWORD put = 0;
        ASSERT_TRUE(
            WriteFile(writer_, piece.data(), static_cast<DWORD>(piece.size()), &put, nullptr) &&
            put == piece.size());
    }
    // Ends the pipe: a reader waiting gets the end of the file once what is in it has been read.
    // What nobody has read yet stays for rest().
    void end() {
        keeper_ = open(GENERIC_READ);
        CloseHandle(std::exchange(writer_, INVALID_HANDLE_VALUE));
    }
    std::string rest() {
        std::string left;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(keeper_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            left.append(buffer, got);
        }
        return left;
    }

private:
    static bool runLinux(const wchar_t *program, const std::string &commandLine) {
        std::wstring command = text::widen(commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            return false;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

    HANDLE open(DWORD access) const {
        return CreateFileW(text::widen(path_).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

    std::string linuxPath_;
    std::string path_;
    HANDLE writer_ = INVALID_HANDLE_VALUE;
    HANDLE keeper_ = INVALID_HANDLE_VALUE;
};

TEST(CopyJob, FreshJobReportsNothingYet) {
    withJobs page;
    const auto [id, job] = newCopyJob(page.owner);
    const pageAnswer status = page.poll("addStatus", id);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, json::parse(R"({"done":false,"copied":0,"total":0,"names":[]})"));
    // A running job stays polled by addStatus.
    EXPECT_TRUE(page.poll("addStatus", id));
}

TEST(CopyJob, SnapshotCarriesProgressNamesAndError) {
    copyJob job;
    job.setTotal(30);
    job.add(10);
    job.add(15);
    job.appendName("Match.MP4");
    job.appendName("Match 2.MP4");
    const std::string error = "open D:\\clips\\x.mp4: gone";
    job.finish(&error);
    EXPECT_EQ(job.snapshot(), json::parse(R"({"done":true,"copied":25,"total":30,
        "names":["Match.MP4","Match 2.MP4"],"error":"Error: open D:\\clips\\x.mp4: gone"})"));
}

TEST(CopyJob, SnapshotNeverShowsMoreCopiedThanTotal) {
    // A source that grew while it was copied counts more bytes than the job was told of.
    copyJob job;
    job.setTotal(30);
    job.add(25);
    job.add(12);
    EXPECT_EQ(job.snapshot()["copied"], 30);
    EXPECT_EQ(job.snapshot()["total"], 30);
}

TEST(CopyJob, SnapshotNeverShowsDoneWithoutTheError) {
    const std::string error = "disk full";
    std::vector<copyJob> jobs(3000);
    std::thread task([&] {
        for (copyJob &job : jobs) {
            job.add(5);
            job.finish(&error);
        }
    });
    for (copyJob &job : jobs) {
        json status;
        do {
            status = job.snapshot();
            if (status["done"].get<bool>()) {
                EXPECT_EQ(status.value("error", ""), "Error: disk full");
            }
        } while (!status["done"].get<bool>());
    }
    task.join();
}

TEST(JobStatus, AddStatusForgetsAFinishedJobAfterOneAnswer) {
    withJobs page;
    const auto [id, job] = newCopyJob(page.owner);
    job->setTotal(3);
    job->add(3);
    job->finish();
    const pageAnswer final = page.poll("addStatus", id);
    ASSERT_TRUE(final) << final.error();
    EXPECT_EQ(*final, json::parse(R"({"done":true,"copied":3,"total":3,"names":[]})"));
    EXPECT_EQ(page.poll("addStatus", id).error(), noSuchJob);
    EXPECT_EQ(page.poll("moveStatus", id).error(), noSuchJob);
}

TEST(JobStatus, MoveStatusKeepsAFinishedJobUntilAddStatusForgetsIt) {
    withJobs page;
    const auto [id, job] = newCopyJob(page.owner);
    const std::string error = "rename a b: denied";
    job->finish(&error);
    const pageAnswer first = page.poll("moveStatus", id);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->at("error"), "Error: rename a b: denied");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page.poll("moveStatus", id), first);
    }
    EXPECT_EQ(page.poll("addStatus", id), first);
    EXPECT_EQ(page.poll("moveStatus", id).error(), noSuchJob);
}

TEST(JobStatus, UnknownMissingOrNonTextIdsAreNoSuchJob) {
    withJobs page;
    const auto [id, job] = newCopyJob(page.owner);
    for (const std::string op : {"addStatus", "moveStatus"}) {
        EXPECT_EQ(page.poll(op, "0123456789abcdef").error(), noSuchJob);
        EXPECT_EQ(page.poll(op, "").error(), noSuchJob);
        EXPECT_EQ(page.call({{"op", op}}).error(), noSuchJob);
        EXPECT_EQ(page.call({{"op", op}, {"id", 12}}).error(), noSuchJob);
        EXPECT_EQ(page.call({{"op", op}, {"id", json::array({id})}}).error(), noSuchJob);
    }
}

class CopyCounting : public ::testing::Test {
protected:
    scratch::Dir dir;
    copyJob job;
};

TEST_F(CopyCounting, CopiesEveryChunkAndCountsIt) {
    // Two full chunks and a short one.
    const std::string data = pattern(16 * MiB + 4321);
    scratch::put(dir / "clips/Match.mp4", data);
    scratch::folder(dir / "video");
    const auto copied = copyCounting(dir / "clips/Match.mp4", dir / "video/Match.mp4", job);
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_TRUE(scratch::get(dir / "video/Match.mp4") == data);
    EXPECT_FALSE(scratch::exists(dir / "video/.Match.mp4.copying"));
    EXPECT_EQ(job.copied, data.size());
}

TEST_F(CopyCounting, EmptySourceGivesEmptyTarget) {
    scratch::put(dir / "empty.xml", "");
    job.add(7);
    const auto copied = copyCounting(dir / "empty.xml", dir / "copy.xml", job);
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(scratch::get(dir / "copy.xml"), "");
    EXPECT_EQ(job.copied, 7);
}

TEST_F(CopyCounting, ReplacesAnExistingTarget) {
    scratch::put(dir / "new.xml", "new");
    scratch::put(dir / "target.xml", "old content");
    ASSERT_TRUE(copyCounting(dir / "new.xml", dir / "target.xml", job));
    EXPECT_EQ(scratch::get(dir / "target.xml"), "new");
}

TEST_F(CopyCounting, MissingSourceCreatesNothing) {
    const auto copied = copyCounting(dir / "gone.mp4", dir / "target.mp4", job);
    ASSERT_FALSE(copied);
    EXPECT_THAT(copied.error().text(), HasSubstr(dir / "gone.mp4" + ": "));
    EXPECT_FALSE(scratch::exists(dir / "target.mp4"));
    EXPECT_FALSE(scratch::exists(dir / ".target.mp4.copying"));
}

TEST_F(CopyCounting, FailedFinalRenameKeepsTheCompleteTemporaryFile) {
    scratch::put(dir / "a.xml", "timeline");
    scratch::put(dir / "taken/inside.txt", "x");
    const auto copied = copyCounting(dir / "a.xml", dir / "taken", job);
    ASSERT_FALSE(copied);
    EXPECT_EQ(scratch::get(dir / ".taken.copying"), "timeline");
    EXPECT_EQ(scratch::get(dir / "taken/inside.txt"), "x");
}

TEST_F(CopyCounting, NeverWritesIntoAnotherCopysTemporaryFile) {
    scratch::put(dir / "a.xml", "ours");
    scratch::put(dir / ".target.xml.copying", "theirs");
    // Held open as the other copy holds it while it writes.
    const ownedHandle writing(CreateFileW(scratch::native(dir / ".target.xml.copying").c_str(),
                                          GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writing);
    const auto copied = copyCounting(dir / "a.xml", dir / "target.xml", job);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code, static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(scratch::get(dir / ".target.xml.copying"), "theirs");
    EXPECT_FALSE(scratch::exists(dir / "target.xml"));
}

// The test holds the job's lock, so the copy waits after its first chunk until the stop has
// been asked for.
TEST_F(CopyCounting, AStopWithinAFileEndsTheCopyWithoutPlacingIt) {
    scratch::put(dir / "Match.mp4", pattern(20 * MiB));
    const std::filesystem::path temporary = text::widen(dir / ".target.mp4.copying");
    stopSource stop;
    bool placed = false;
    std::unique_lock hold(job.mu);
    sysResult<> copied;
    std::thread copy([&] {
        copied = copyCountingThen(
            dir / "Match.mp4", dir / "target.mp4", job,
            [&](const std::string &) {
                placed = true;
                return sysResult<>{};
            },
            stop.token());
    });
    const bool firstChunkWritten = reachesSize(temporary, 8 * MiB);
    stop.requestStop();
    hold.unlock();
    copy.join();
    ASSERT_TRUE(firstChunkWritten);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(placed);
    EXPECT_EQ(job.copied, 8 * MiB);
    EXPECT_FALSE(scratch::exists(dir / ".target.mp4.copying"));
    EXPECT_FALSE(scratch::exists(dir / "target.mp4"));
}

// The copy waits to count its first piece, the test holding the job's lock, while the next
// piece is written and the stop is asked for: the copy ends without reading on (from a stalled
// source that read might never return) and places nothing.
TEST_F(CopyCounting, AStopBetweenTwoPiecesEndsTheCopyBeforeItsNextRead) {
    linuxPipe source;
    ASSERT_TRUE(source.ok());
    const std::filesystem::path temporary = text::widen(dir / ".target.mp4.copying");
    stopSource stop;
    bool placed = false;
    std::unique_lock hold(job.mu);
    sysResult<> copied;
    std::thread copy([&] {
        copied = copyCountingThen(
            source.path(), dir / "target.mp4", job,
            [&](const std::string &) {
                placed = true;
                return sysResult<>{};
            },
            stop.token());
    });
    source.write("first piece");
    const bool firstPieceWritten = reachesSize(temporary, 11);
    source.write("second piece");
    stop.requestStop();
    hold.unlock();
    source.end();
    copy.join();
    ASSERT_TRUE(firstPieceWritten);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(placed);
    EXPECT_EQ(job.copied, 11);
    EXPECT_EQ(source.rest(), "second piece");
    EXPECT_FALSE(scratch::exists(dir / ".target.mp4.copying"));
    EXPECT_FALSE(scratch::exists(dir / "target.mp4"));
}

// The test holds the job's lock, so the copy stops counting its first chunk until the source
// has been changed behind its back.
TEST_F(CopyCounting, SourceChangingSizeMidwayFailsAndLeavesNothing) {
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path &)>>>
        changes{
            {"grows", [](const auto &p) { std::ofstream(p, std::ios::app) << 'x'; }},
            {"shrinks", [](const auto &p) { std::filesystem::resize_file(p, 3 * MiB); }},
        };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        scratch::Dir here;
        copyJob held;
        held.setTotal(12 * MiB);
        scratch::put(here / "Match.mp4", pattern(12 * MiB));
        scratch::put(here / "target.mp4", "old");
        const std::filesystem::path temporary = text::widen(here / ".target.mp4.copying");
        std::unique_lock hold(held.mu);
        sysResult<> copied;
        std::thread copy(
            [&] { copied = copyCounting(here / "Match.mp4", here / "target.mp4", held); });
        const bool firstChunkWritten = reachesSize(temporary, 8 * MiB);
        if (firstChunkWritten) {
            change(text::widen(here / "Match.mp4"));
        }
        hold.unlock();
        copy.join();
        ASSERT_TRUE(firstChunkWritten);
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().text(), "Match.mp4 didn't copy completely");
        EXPECT_FALSE(scratch::exists(here / ".target.mp4.copying"));
        EXPECT_EQ(scratch::get(here / "target.mp4"), "old");
        EXPECT_LE(held.snapshot()["copied"], held.snapshot()["total"]);
    }
}

} // namespace
