/*
 * Starts stub programs through process::childCommand and checks what reaches them, what comes back
 * and how they end. A command is filled in, started and then waited for, with terminate possible
 * in between. Output arrives on copying threads, so tests read a sink freely once wait has
 * returned; reading it sooner, as childOf does, takes the sink's mutex.
 */
#include "platform/process.h"

#include "support/scratch.h"
#include "support/tool_stubs.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Collects one stream; the copying threads call it while the test thread waits.
struct sink {
    std::mutex mu;
    std::string bytes;
    std::size_t chunks = 0;

    // The writer holds this sink's address, so the sink must outlive the command that uses it.
    process::streamWriter writer() {
        return [this](std::string_view chunk) {
            std::lock_guard lock(mu);
            bytes.append(chunk);
            ++chunks;
            // Reporting the full size says the chunk was taken; a smaller number makes wait fail.
            return chunk.size();
        };
    }
};

struct started {
    sink out;
    sink err;
    // Declared after the sinks, so it is destroyed before them, while the addresses its writers
    // hold are still good.
    process::childCommand cmd;

    started(std::string program, std::vector<std::string> args, std::string dir = {}) {
        cmd.program = std::move(program);
        cmd.args = std::move(args);
        cmd.dir = std::move(dir);
        cmd.stdoutWriter = out.writer();
        cmd.stderrWriter = err.writer();
    }
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // Letters repeat every 26 bytes, so pattern(28) ends in "zab". Comparing contents can
        // reveal pieces out of place, which a check of the length would miss.
        s[i] = char('a' + i % 26);
    }
    return s;
}

std::vector<std::string> noiseArgs(std::size_t out, std::size_t err, int sleepMs,
                                   const std::string &exitCode) {
    // The exit code stays text, so 0xFFFFFFFF goes through as 4294967295 without passing through
    // an int.
    return {std::to_string(out), std::to_string(err), std::to_string(sleepMs), exitCode};
}

TEST(Command, ArgumentsReachTheProgramUnchanged) {
    // A Windows program receives one command line and splits it itself, so quoting has to survive
    // that. The argument "trailing backslash\" contains a space and needs quotation marks; unless
    // its last backslash is doubled, it would escape the closing mark.
    const std::vector<std::string> tricky = {
        "plain",
        "two words",
        "",
        "tab\there",
        "quote\"inside",
        "\"",
        "\"\"",
        "trailing backslash\\",
        "trailing\\",
        "\\\\",
        "backslashes\\\\\"before quote",
        "\\\\server\\share\\with space\\",
        "-filter_complex",
        "[0:v]scale=1280:-2,drawtext=text='a b':x=5[v]",
        "%PATH% ^&|<>",
        "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
        "",
        " leading and trailing ",
    };
    started p(stubPath("tool_echo"), tricky);
    ASSERT_TRUE(p.cmd.start());
    ASSERT_EQ(p.cmd.wait(), 0u);
    const auto report = nlohmann::json::parse(p.out.bytes);
    EXPECT_EQ(report["argv"].get<std::vector<std::string>>(), tricky);
    EXPECT_EQ(report["parsed"].get<std::vector<std::string>>(), tricky);
}

TEST(Command, StartsInTheWorkingFolderWithNothingOnStandardInput) {
    scratch::Dir folder;
    started p(stubPath("tool_echo"), {}, folder.path());
    ASSERT_TRUE(p.cmd.start());
    ASSERT_EQ(p.cmd.wait(), 0u);
    const auto report = nlohmann::json::parse(p.out.bytes);
    EXPECT_TRUE(paths::samePath(report["cwd"].get<std::string>(), folder.path()));
    EXPECT_EQ(report["stdin"], "");
}

// A tool may outlive this process: it must hold nothing of ours open but its own three standard
// handles (not, say, our standard output, whose reader would wait for the tool's end).
TEST(Command, TheProgramInheritsOnlyItsStandardHandles) {
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                .lpSecurityDescriptor = nullptr,
                                .bInheritHandle = TRUE};
    // The event is inheritable, so a launch that passed on every inheritable handle would pass
    // this one too. An inherited handle keeps its value in the child, which is why its number is
    // enough to name it there.
    const ownedHandle ours(CreateEventW(&inherit, TRUE, FALSE, nullptr));
    ASSERT_TRUE(ours);
    const std::wstring number = std::to_wstring(reinterpret_cast<std::uintptr_t>(ours.get()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"REELKEEP_STUB_HANDLE", number.c_str()));
    started p(stubPath("tool_echo"), {});
    ASSERT_TRUE(p.cmd.start());
    ASSERT_EQ(p.cmd.wait(), 0u);
    // The variable belongs to this process, and children started later would inherit it.
    SetEnvironmentVariableW(L"REELKEEP_STUB_HANDLE", nullptr);
    const auto report = nlohmann::json::parse(p.out.bytes);
    EXPECT_EQ(report["held"], false);
    EXPECT_EQ(report["stdin"], "");
}

TEST(Command, WaitReportsTheExactExitCode) {
    // The last two codes would be negative as a signed int, so they show that the full unsigned
    // range survives.
    for (const DWORD code : {0ul, 3ul, 0x80000001ul, 0xFFFFFFFFul}) {
        started p(stubPath("tool_noise"), noiseArgs(0, 0, 0, std::to_string(code)));
        ASSERT_TRUE(p.cmd.start());
        EXPECT_EQ(p.cmd.wait(), code);
    }
}

TEST(Command, WaitReturnsOnlyAfterBothStreamsAreDelivered) {
    // More than the pipes hold, so the child has to wait for the copying threads.
    constexpr std::size_t outBytes = 3'000'000;
    // An odd count ends in a partial piece for any even buffer size, and differing from the stdout
    // count, it would show the two streams being swapped.
    constexpr std::size_t errBytes = 1'500'001;
    started p(stubPath("tool_noise"), noiseArgs(outBytes, errBytes, 0, "7"));
    ASSERT_TRUE(p.cmd.start());
    ASSERT_EQ(p.cmd.wait(), 7u);
    EXPECT_EQ(p.out.bytes, pattern(outBytes));
    EXPECT_EQ(p.err.bytes, pattern(errBytes));
}

TEST(Command, TerminateEndsTheProcessWithTheGivenCode) {
    started p(stubPath("tool_noise"), noiseArgs(10, 10, 60'000, "0"));
    ASSERT_TRUE(p.cmd.start());
    p.cmd.terminate(1);
    // A repeated call must do no harm, and the code from wait is the one given here, not the
    // stub's own 0.
    p.cmd.terminate(1);
    EXPECT_EQ(p.cmd.wait(), 1u);
}

// The process id a tool_tree reports for the child it started, once it has; 0 if it never does.
DWORD childOf(sink &out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The copying thread may be appending right now. The lock ends before the sleep, or it
            // would hold that thread up.
            std::lock_guard lock(out.mu);
            // Only a finished line is read: without the newline, an id of 1234 might have arrived
            // only as 12.
            if (out.bytes.ends_with('\n')) {
                return static_cast<DWORD>(std::stoul(out.bytes.substr(out.bytes.find(' '))));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

TEST(Command, TerminateEndsTheProgramsChildrenToo) {
    started p(stubPath("tool_tree"), {});
    ASSERT_TRUE(p.cmd.start());
    const DWORD id = childOf(p.out);
    ASSERT_NE(id, 0u) << "the child was not started";
    // Opened while the child still runs: the handle stays valid after its end and keeps the id
    // from being given to another process.
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    ASSERT_NE(child, nullptr);
    p.cmd.terminate(1);
    const DWORD ended = WaitForSingleObject(child, 30'000);
    EXPECT_EQ(ended, DWORD{WAIT_OBJECT_0}) << "the child outlived the cancel";
    if (ended != WAIT_OBJECT_0) {
        // It holds the output pipes: the wait below would never end.
        TerminateProcess(child, 1);
    }
    CloseHandle(child);
    EXPECT_EQ(p.cmd.wait(), 1u);
}

TEST(Command, AWriterTakingLessEndsTheWaitWithAnError) {
    process::childCommand cmd;
    cmd.program = stubPath("tool_noise");
    cmd.args = noiseArgs(100'000, 0, 0, "0");
    // Taking 0 bytes of a chunk counts as a failed write, and the error from wait has to name the
    // stream.
    cmd.stdoutWriter = [](std::string_view) { return std::size_t{0}; };
    cmd.stderrWriter = [](std::string_view chunk) { return chunk.size(); };
    ASSERT_TRUE(cmd.start());
    const auto waited = cmd.wait();
    ASSERT_FALSE(waited);
    EXPECT_THAT(waited.error().text(), HasSubstr("stdout"));
}

TEST(Command, StartFailuresAreTheLaunchersOwnText) {
    scratch::Dir folder;
    const std::string missing = folder / "absent.exe";
    struct {
        std::string program;
        std::vector<std::string> args;
        std::string dir;
    } cases[] = {
        {missing, {}, {}},
        {stubPath("tool_echo"), {}, folder / "no such folder"},
        // A NUL would cut the command line short and hand the program other arguments.
        {stubPath("tool_echo"), {std::string("a\0b", 3)}, {}},
    };
    for (auto &c : cases) {
        started p(c.program, c.args, c.dir);
        const auto result = p.cmd.start();
        ASSERT_FALSE(result) << c.program;
        EXPECT_THAT(result.error().text(), StartsWith("start " + c.program + ": "));
        // The prefix alone is not enough; some reason must follow it.
        EXPECT_GT(result.error().text().size(), ("start " + c.program + ": ").size());
        EXPECT_EQ(p.out.chunks, 0u);
    }
}

} // namespace
