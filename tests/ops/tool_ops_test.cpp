/*
 * Tests the operations that let the page run ffmpeg and ffprobe, ask about the host and show files
 * in Explorer. A run request has its tool name checked first, then its arguments, and only then is
 * the executable looked up and started; the answer is a job id that the page polls until the end
 * is reported. The argument tests stop at the lookup, where a missing executable proves that the
 * arguments passed. The process tests install stub programs under the tools' names and go through
 * the polling helpers, whose final answer is the last one the job gives.
 */
#include "ops/tool_ops.h"

#include "app/questions_gui.h"
#include "ops/bridge.h"

#include "ops/tool_jobs.h"
#include "platform/text.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"
#include "support/tool_stubs.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::StartsWith;
using namespace std::chrono_literals;

const std::string noSuchJob = "NotFoundError: no such job";

pageAnswer ask(Bridge &bridge, pageRequest request) {
    return bridge.Handle(request);
}

pageAnswer run(Bridge &bridge, std::string_view tool, const json &args) {
    return ask(bridge, pageRequest{{"op", "run"}, {"tool", std::string(tool)}, {"args", args}});
}

pageAnswer poll(Bridge &bridge, const std::string &id) {
    return ask(bridge, pageRequest{{"op", "job"}, {"id", id}});
}

// Polls until the job reports its end; the last answer.
// Polls the job until reached(status) holds or a minute has passed: the last status, or the
// error text once the job is gone.
json pollUntil(Bridge &bridge, const std::string &id,
               const std::function<bool(const json &)> &reached) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const pageAnswer answer = poll(bridge, id);
        if (!answer) {
            // The text becomes a JSON string, so a caller that looks up a key in it gets an
            // exception instead of a plausible value.
            return answer.error();
        }
        // On a timeout the last status is returned without a failure, so callers must check what
        // they got.
        if (reached(*answer) || std::chrono::steady_clock::now() > deadline) {
            return *answer;
        }
        std::this_thread::sleep_for(10ms);
    }
}

json untilDone(Bridge &bridge, const std::string &id) {
    // The poll that reports the end also removes the job, so this return value is the only copy of
    // the final status; polling again gives an error.
    return pollUntil(bridge, id, [](const json &status) { return !status["running"].get<bool>(); });
}

// The status once the tool has written a whole first line.
json untilFirstLine(Bridge &bridge, const std::string &id) {
    return pollUntil(bridge, id, [](const json &status) {
        return status["stdout"].get<std::string>().ends_with('\n');
    });
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // The letter depends only on the position, so any kept beginning equals pattern of its own
        // length, and a kept end can be compared with the end of the whole.
        s[i] = char('a' + i % 26);
    }
    return s;
}

json noiseArgs(std::size_t out, std::size_t err, int sleepMs, const std::string &exitCode) {
    // In order: bytes for standard output, bytes for standard error, milliseconds to wait, exit
    // code. All are texts because run turns any other JSON value into an empty argument.
    return {std::to_string(out), std::to_string(err), std::to_string(sleepMs), exitCode};
}

// A library whose tools\bin holds the given stubs under the tools' names.
// Its jobs end, tools cancelled, before the folder goes.
struct library {
    // Members are destroyed in reverse order: first bridge, then the work and explorer it points
    // to, and the folder last.
    scratch::Dir folder;
    std::unique_ptr<questions> explorer = shellQuestions();
    background work;
    Bridge bridge;

    explicit library(std::initializer_list<std::pair<std::string, std::string>> tools = {}) {
        bridge.Root = folder.path();
        bridge.Ask = explorer.get();
        bridge.Work = &work;
        for (const auto &[tool, stub] : tools) {
            // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used
            // in a constructor.
            EXPECT_TRUE(installStub(stub, toolPath(bridge.Root, tool)));
        }
    }
};

TEST(ToolOp, ClaimsExactlyTheFiveToolOps) {
    std::vector<std::string_view> names;
    for (const op &row : toolOps()) {
        names.push_back(row.name);
    }
    EXPECT_THAT(names, testing::UnorderedElementsAre("run", "job", "cancel", "info", "reveal"));
    Bridge bridge{{.Root = "C:\\Videos\\Reelkeep"}};
    for (const std::string op : {"Run", "JOB", "run ", "tool"}) {
        // Names match exactly: another letter case or a trailing space makes an operation unknown,
        // and the error repeats the name as it was sent.
        EXPECT_EQ(ask(bridge, pageRequest{{"op", op}}),
                  std::unexpected("Error: unknown operation " + op))
            << op;
    }
}

TEST(Run, OnlyFfmpegAndFfprobeAreTools) {
    Bridge bridge{{.Root = "C:\\Videos\\Reelkeep"}};
    // The tool is checked first: bad arguments and a missing executable are not reported.
    const json badArgs = {"..\\x"};
    // Near misses in letter case, extension and spacing are refused just like values of another
    // type; no form is corrected to a known tool.
    for (const json &tool : {json("FFMPEG"), json("ffmpeg.exe"), json("ffprobe "), json(""),
                             json(nullptr), json(1), json::array({"ffmpeg"})}) {
        EXPECT_EQ(ask(bridge, pageRequest{{"op", "run"}, {"tool", tool}, {"args", badArgs}}),
                  std::unexpected("SecurityError: unknown tool"))
            << tool;
    }
    EXPECT_EQ(ask(bridge, pageRequest{{"op", "run"}}),
              std::unexpected("SecurityError: unknown tool"));
}

// With no executable anywhere, an accepted argument list gets as far as the lookup, so the
// answer tells whether the argument passed.
void expectArguments(std::string_view root, std::initializer_list<std::pair<json, bool>> cases) {
    Bridge bridge{{.Root = std::string(root)}};
    for (const auto &[argument, accepted] : cases) {
        // The argument stands as the value of -v, which reads no stream specifier, so these cases
        // test the path rules alone.
        const pageAnswer answer = run(bridge, "ffprobe", json::array({"-v", argument, "out.mp4"}));
        const std::string expected = accepted ? "NotFoundError: tools/bin/ffprobe.exe is missing"
                                              : "SecurityError: " + argument.get<std::string>() +
                                                    " is outside the Reelkeep folder";
        EXPECT_EQ(answer, std::unexpected(expected)) << root << " " << argument;
    }
}

TEST(Run, AbsoluteArgumentsMustLieInsideTheLibraryByExactPrefix) {
    expectArguments("C:\\Videos\\Reelkeep",
                    {
                        {"C:/Videos/Reelkeep/clips/a.mp4", true},
                        {"C:\\Videos\\Reelkeep\\a.mp4", true},
                        {"C:\\Videos\\Reelkeep\\\\.\\clips\\\\a.mp4", true},
                        {"c:\\videos\\reelkeep\\a.mp4", false}, // letter case counts
                        {"C:\\Videos\\Reelkeep", false},        // the root itself
                        {"C:\\Videos\\Reelkeep\\", false},
                        {"C:\\Videos\\ReelkeepOld\\a.mp4", false},
                        {"C:\\Windows\\win.ini", false},
                        {"\\\\server\\share\\a.mp4", false},
                        {"//server/share/a.mp4", false},
                        {"\\\\?\\C:\\Videos\\Reelkeep\\a.mp4", false},
                        {"clips\\a.mp4", true},
                        {"-i", true},
                        {"0:v", true},
                        {"scale=1280:-2", true},
                        {"00:01:30.5", true},
                    });
}

TEST(Run, DotDotAnywhereIsRefused) {
    // Two dots in a row are refused as plain text, not as a path step, so even the harmless name
    // clip..mp4 fails, while single dots pass.
    expectArguments("C:\\Videos\\Reelkeep", {
                                                {"clip..mp4", false},
                                                {"..", false},
                                                {"a..b", false},
                                                {"clips/../../x", false},
                                                {"C:\\Videos\\Reelkeep\\..\\x", false},
                                                {"clip.mp4", true},
                                                {".hidden", true},
                                            });
}

TEST(Run, PathsAnchoredOutsideTheWorkingFolderAreRefused) {
    // A leading file: in any letter case does not hide a path: what follows is judged by the same
    // rules. So file:C:\Videos\Reelkeep\a.mp4 passes as inside the library, while file:C:x is
    // still relative to a drive. In pipe:1 the part before the colon is longer than a drive
    // letter, so it passes.
    expectArguments("C:\\Videos\\Reelkeep",
                    {
                        {"\\Windows\\win.ini", false}, // the current drive's root
                        {"/Videos/Reelkeep/a.mp4", false},
                        {"C:Windows\\win.ini", false}, // the current folder of drive C
                        {"D:a.mp4", false},
                        {"C:", false},
                        {"file:C:\\Windows\\win.ini", false}, // ffmpeg's file protocol
                        {"FILE:C:/Windows/win.ini", false},
                        {"file:\\Windows\\win.ini", false},
                        {"file://server/share/x", false},
                        {"file:file:C:\\x", false},
                        {"file:C:x", false},
                        {"file:C:\\Videos\\Reelkeep\\a.mp4", true},
                        {"file:clips/a.mp4", true},
                        {"pipe:1", true},
                    });
}

// A stream specifier has a drive-relative path's shape (v:0 is also the file 0 in drive V's
// current folder): it passes only as the value of an option the tools read one from. Each case
// is an argument list and the argument refused in it, "" when all pass.
TEST(Run, StreamSpecifiersPassAndOtherDriveRelativeFormsDoNot) {
    Bridge bridge{{.Root = "C:\\Videos\\Reelkeep"}};
    const auto expect = [&bridge](const std::vector<std::string> &args,
                                  const std::string &refused) {
        const std::string expected =
            refused.empty() ? "NotFoundError: tools/bin/ffprobe.exe is missing"
                            : "SecurityError: " + refused + " is outside the Reelkeep folder";
        EXPECT_EQ(run(bridge, "ffprobe", json(args)), std::unexpected(expected)) << json(args);
    };
    const std::string specifiers[] = {
        "v:0", "V:0", "a:1", "s:0",   "d:0",      "t:0",   "p:1:v",  "m:language:eng",
        "g:0", "i:2", "u:0", "v:p:1", "a:#0x101", "s:i:3", "g:#7:a", "V:m:title",
    };
    // The same text is tried in five places: as the value of the two options that read a
    // specifier, where it passes, and as an input, an output and the value of another option,
    // where it is taken for a path.
    for (const std::string &specifier : specifiers) {
        expect({"-v", "error", "-select_streams", specifier, "clip.mp4"}, "");
        expect({"-map", specifier}, "");
        expect({"-i", specifier}, specifier);             // a file to read on another drive
        expect({"-i", "clip.mp4", specifier}, specifier); // a file to write there
        expect({"-v", specifier}, specifier);
    }
    // Where a specifier is read, what is not one is still a path.
    const std::string notSpecifiers[] = {
        "d:out.mp4",
        "s:notes.txt",
        "V:clip",
        "a:0.mp4",
        "v:0:x", // an index ends a specifier
        "p:x",
        "m:title.mp4",
        "m::eng",
        "t:u:",
        "v:", // drive V's current folder
        "v:clips\\a.mp4",
        "a:/x",
        "m:title:a/b", // paths below it
        "A:0",
        "x:0",
        "C:0",
        "file:v:0", // the file protocol opens a path
    };
    // Letter case counts except for v and V, so A:0 is refused although a:1 passes. Text after a
    // complete specifier, as in a:0.mp4, or a separator, as in m:title:a/b, makes it a path again.
    for (const std::string &path : notSpecifiers) {
        expect({"-select_streams", path}, path);
    }
    // Whether -map counts as an option depends on what stands before it. In -f -map v:0 it is
    // consumed as the value of -f, which leaves v:0 as a file name. In -y -i clip.mp4 -map v:0
    // out.mp4, -y takes nothing and -i takes clip.mp4, so -map is an option and v:0 its value. An
    // option covers one value only, hence the refused a:0 after -select_streams v:0.
    const std::pair<std::vector<std::string>, std::string> lists[] = {
        {{"-i", "video/a.mp4", "-f", "mp4", "-y", "m:clip"}, "m:clip"},
        {{"-metadata", "-map", "m:clip"}, "m:clip"},      // -map is -metadata's value there
        {{"-hide_banner", "-select_streams", "v:0"}, ""}, // options that take no value
        {{"-show_streams", "-select_streams", "a:0", "-of", "json", "clip.mp4"}, ""},
        {{"-y", "-i", "clip.mp4", "-map", "v:0", "out.mp4"}, ""},
        {{"-f", "-map", "v:0"}, "v:0"}, // -map is -f's value there
        {{"-show_entries", "-select_streams", "v:0"}, "v:0"},
        {{"-select_streams", "-select_streams", "v:0"}, "v:0"},
        {{"-select_streams", "v:0", "a:0"}, "a:0"},
        {{"-c:v", "libx264", "-metadata:s:a:0", "language=eng", "-map", "0:a:1"}, ""},
        {{"-map", "0:v", "-map", "[out]", "-frames:v", "1"}, ""},
        {{"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width"}, ""},
    };
    for (const auto &[args, refused] : lists) {
        expect(args, refused);
    }
}

TEST(Run, ALibraryAtADriveRootAcceptsNoAbsoluteArgument) {
    // With the drive root as library, even files directly in it are refused by absolute path;
    // relative names are the only way to reach them.
    expectArguments("C:\\", {
                                {"C:\\a.mp4", false},
                                {"C:/clips/a.mp4", false},
                                {"C:\\", false},
                                {"clips\\a.mp4", true},
                            });
}

TEST(Run, TheFirstRefusedArgumentIsNamed) {
    Bridge bridge{{.Root = "C:\\Videos\\Reelkeep"}};
    // Both paths are bad, so the message shows that checking goes from left to right; it quotes
    // the argument unchanged, space included.
    EXPECT_EQ(run(bridge, "ffmpeg", {"-i", "C:\\a b.mp4", "..\\c.mp4"}),
              std::unexpected("SecurityError: C:\\a b.mp4 is outside the Reelkeep folder"));
}

TEST(Run, TheToolSeesExactlyTheAcceptedTexts) {
    library lib({{"ffmpeg", "tool_echo"}});
    const std::string inside = lib.bridge.Root + "/clips/a b.mp4";
    const pageRequest base{{"op", "run"}, {"tool", "ffmpeg"}};
    // A value that is not a text becomes an empty argument and keeps its place, so eight entries
    // still give eight arguments. An args that is not an array, or is absent, gives none.
    struct {
        std::optional<json> args; // nothing: the request has no args
        std::vector<std::string> seen;
    } cases[] = {
        {json::array({5, "x y", true, nullptr, json::object(), json::array(), "", 1.5}),
         {"", "x y", "", "", "", "", "", ""}},
        {json::array({"-i", inside, "say \"hi\"", "dir\\"}), {"-i", inside, "say \"hi\"", "dir\\"}},
        {json("-version"), {}},
        {json::object({{"a", "b"}}), {}},
        {json(), {}},
        {std::nullopt, {}},
    };
    for (const auto &c : cases) {
        pageRequest request = base;
        if (c.args) {
            request["args"] = *c.args;
        }
        const pageAnswer id = ask(lib.bridge, request);
        ASSERT_TRUE(id) << id.error();
        const json done = untilDone(lib.bridge, *id);
        ASSERT_EQ(done["exitCode"], 0) << done;
        const json report = json::parse(done["stdout"].get<std::string>());
        // Windows passes one command line, not a list, so spaces, inner quotes and a trailing
        // backslash must survive being joined and split again. The stub reports two readings of
        // it, and both must match.
        EXPECT_EQ(report["argv"], json(c.seen)) << request;
        EXPECT_EQ(report["parsed"], json(c.seen)) << request;
    }
}

TEST(Run, TheToolRunsHiddenInTheLibraryWithTheProgramsEnvironment) {
    library lib({{"ffprobe", "tool_echo"}});
    const pageAnswer id = [&lib] {
        // Set only while the tool is being started: the child gets its copy of the environment at
        // that moment, so the later polls do not need the variable.
        const scopedVariable inherited(L"REELKEEP_STUB_ENV", "inherited");
        return run(lib.bridge, "ffprobe", json::array());
    }();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->get<std::string>().size(), 16u);
    const json done = untilDone(lib.bridge, *id);
    const json report = json::parse(done["stdout"].get<std::string>());
    EXPECT_TRUE(paths::samePath(report["cwd"].get<std::string>(), lib.bridge.Root)) << report;
    EXPECT_EQ(report["stdin"], "");
    EXPECT_EQ(report["env"], "inherited");
    // Windows ignores the show-window value unless this flag is set, so both are needed to keep a
    // console from appearing.
    EXPECT_TRUE(report["startupFlags"].get<DWORD>() & STARTF_USESHOWWINDOW);
    EXPECT_EQ(report["showWindow"], SW_HIDE);
}

TEST(Run, ExitCodesAreReportedAsUnsignedNumbers) {
    library lib({{"ffmpeg", "tool_noise"}});
    // Windows exit codes are 32-bit and unsigned. Read as signed, 0x80000001 would come out as
    // -2147483647 and 0xFFFFFFFF as -1.
    struct {
        std::string code;
        std::int64_t exitCode;
    } cases[] = {{"0", 0}, {"3", 3}, {"0x80000001", 2147483649LL}, {"0xFFFFFFFF", 4294967295LL}};
    for (const auto &c : cases) {
        const pageAnswer id = run(lib.bridge, "ffmpeg", noiseArgs(0, 0, 0, c.code));
        ASSERT_TRUE(id) << id.error();
        const json done = untilDone(lib.bridge, *id);
        EXPECT_EQ(done["running"], false);
        EXPECT_EQ(done["exitCode"].get<std::int64_t>(), c.exitCode) << c.code;
        EXPECT_EQ(poll(lib.bridge, *id), std::unexpected(noSuchJob));
    }
}

TEST(Run, TheEndIsReportedOnlyWithTheWholeOutput) {
    library lib({{"ffmpeg", "tool_noise"}});
    // More than a pipe holds on either stream, and still below the limits.
    const pageAnswer id = run(lib.bridge, "ffmpeg", noiseArgs(3'000'000, 7000, 0, "0"));
    ASSERT_TRUE(id) << id.error();
    // A process can exit while its last bytes are still in the pipes, so the job may count as done
    // only after both streams are read to their end; otherwise the texts below would be cut short.
    const json done = untilDone(lib.bridge, *id);
    EXPECT_EQ(done["stdout"].get<std::string>(), pattern(3'000'000));
    EXPECT_EQ(done["stderr"].get<std::string>(), pattern(7000));
}

TEST(Run, LongOutputKeepsTheStartOfStdoutAndTheEndOfStderr) {
    library lib({{"ffmpeg", "tool_noise"}});
    const pageAnswer id = run(lib.bridge, "ffmpeg", noiseArgs(6'000'000, 50'000, 0, "0"));
    ASSERT_TRUE(id) << id.error();
    const json done = untilDone(lib.bridge, *id);
    const std::string out = done["stdout"];
    // The chunk that crosses the limit is stored whole, so the size may go past stdoutLimit by
    // part of one read but not by a megabyte.
    EXPECT_GE(out.size(), stdoutLimit);
    EXPECT_LT(out.size(), stdoutLimit + (1 << 20));
    EXPECT_EQ(out, pattern(out.size()));
    const std::string err = done["stderr"];
    const std::string whole = pattern(50'000);
    // The tail is cut to stderrTail only when it grows past the threshold and then fills up again,
    // so its final size depends on how the bytes were split into reads.
    EXPECT_GE(err.size(), stderrTail);
    EXPECT_LE(err.size(), stderrThreshold);
    // Compared with the end of the whole pattern, because the letters depend on their position:
    // 50'000 bytes end with "ab", not at the end of the alphabet.
    EXPECT_EQ(err, whole.substr(whole.size() - err.size()));
}

TEST(Run, ARunningJobShowsItsOutputFromTheFirstByteUntilCancelled) {
    library lib({{"ffmpeg", "tool_noise"}});
    // The minute of waiting after the output keeps the tool alive while it is polled and
    // cancelled.
    const pageAnswer id = run(lib.bridge, "ffmpeg", noiseArgs(100'000, 10, 60'000, "0"));
    ASSERT_TRUE(id) << id.error();
    // The tool writes its standard error after its output: both are whole before it waits.
    const json first = pollUntil(lib.bridge, *id, [](const json &status) {
        return status["stdout"].get<std::string>().size() >= 100'000 &&
               status["stderr"].get<std::string>().size() >= 10;
    });
    EXPECT_EQ(first["running"], true);
    EXPECT_FALSE(first.contains("exitCode"));
    EXPECT_EQ(first["stdout"].get<std::string>(), pattern(100'000));
    // Nothing is written while the tool waits, so a second poll must give the same answer; reading
    // does not use the output up.
    EXPECT_EQ(poll(lib.bridge, *id), pageAnswer(first));

    EXPECT_EQ(ask(lib.bridge, pageRequest{{"op", "cancel"}, {"id", *id}}), json(true));
    // Repeating the request is allowed. Cancel leaves the job in the table, so the page can still
    // fetch the final status with the output written so far.
    EXPECT_EQ(ask(lib.bridge, pageRequest{{"op", "cancel"}, {"id", *id}}), json(true));
    const json done = untilDone(lib.bridge, *id);
    EXPECT_EQ(done["running"], false);
    // The tool was told to exit with 0, so 1 shows that it was terminated and did not finish by
    // itself.
    EXPECT_EQ(done["exitCode"], 1);
    EXPECT_EQ(done["stdout"], first["stdout"]);
    EXPECT_EQ(poll(lib.bridge, *id), std::unexpected(noSuchJob));
    EXPECT_EQ(ask(lib.bridge, pageRequest{{"op", "cancel"}, {"id", *id}}), json(true));
}

// A helper the tool started holds the output pipes; until it ends the job cannot end either.
TEST(Run, CancelEndsTheToolsOwnChildrenAndTheJobWithThem) {
    library lib({{"ffmpeg", "tool_tree"}});
    const pageAnswer id = run(lib.bridge, "ffmpeg", json::array());
    ASSERT_TRUE(id) << id.error();
    // Waits for the line about the child, so that the helper exists before the cancel; an earlier
    // cancel would test only the tool itself.
    const json first = untilFirstLine(lib.bridge, *id);
    ASSERT_THAT(first["stdout"].get<std::string>(), StartsWith("child "));
    ASSERT_EQ(ask(lib.bridge, pageRequest{{"op", "cancel"}, {"id", *id}}), json(true));
    const json done = untilDone(lib.bridge, *id);
    EXPECT_EQ(done["running"], false);
    EXPECT_EQ(done["exitCode"], 1);
}

// The window closing ends the owner of the jobs while a tool (and a helper of its own) still
// runs: the tool is left running (an export finishes), and cancel still ends it whole.
TEST(Run, AToolStillRunningWhenItsOwnerEndsRunsOnAndCanStillBeCancelled) {
    scratch::Dir folder;
    // Declared outside the block so that the job, its process handle and its mutex outlive the
    // owner whose table held them.
    std::shared_ptr<toolJob> job;
    {
        background work;
        Bridge bridge{{.Root = folder.path(), .Work = &work}};
        ASSERT_TRUE(installStub("tool_tree", toolPath(bridge.Root, "ffmpeg")));
        const pageAnswer id = run(bridge, "ffmpeg", json::array());
        ASSERT_TRUE(id) << id.error();
        const json first = untilFirstLine(bridge, *id);
        ASSERT_THAT(first["stdout"].get<std::string>(), StartsWith("child "));
        // Must be taken while the owner still exists, since the table it is found in goes with it.
        job = work.tools().find(*id);
        ASSERT_NE(job, nullptr);
    }
    {
        // tool_tree never ends by itself: only being ended would make it done.
        const std::lock_guard lock(job->mu);
        EXPECT_FALSE(job->done);
    }
    // The bridge and the table are gone, so the job is ended directly through its own command.
    job->cmd.terminate(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            // Held only for the check and released before the sleep, so that whoever records the
            // end can take it.
            const std::lock_guard lock(job->mu);
            if (job->done) {
                EXPECT_EQ(job->code, 1);
                break;
            }
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the cancelled tool never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(Run, AnExecutableThatCannotStartGivesTheLaunchersError) {
    library lib;
    // The lookup accepts anything that exists there, a folder too.
    ASSERT_TRUE(fs::mkdirAll(toolPath(lib.bridge.Root, "ffmpeg")));
    const pageAnswer answer = run(lib.bridge, "ffmpeg", json::array({"-version"}));
    ASSERT_FALSE(answer);
    // Only the beginning is compared, since the rest is the reason the system gives. The failure
    // arrives as the answer to run itself, so there is no job to poll.
    EXPECT_THAT(answer.error(), StartsWith("start " + toolPath(lib.bridge.Root, "ffmpeg") + ": "));
}

TEST(ToolLookup, TheLibrarysCopyWinsOverTheInstallations) {
    library lib({{"ffmpeg", "tool_echo"}});
    scratch::Dir installed;
    lib.bridge.ToolsDir = installed.path();
    ASSERT_TRUE(installStub("tool_noise", installed / "ffmpeg.exe"));
    ASSERT_TRUE(installStub("tool_noise", installed / "ffprobe.exe"));

    EXPECT_EQ(lib.bridge.tool("ffmpeg"), toolPath(lib.bridge.Root, "ffmpeg"));
    // The choice is made for each tool separately: ffprobe is absent from the library and
    // therefore comes from the installation, although ffmpeg does not.
    EXPECT_EQ(lib.bridge.tool("ffprobe"), installed / "ffprobe.exe");
    // These arguments also suit tool_noise, which would then write nothing, so the JSON report
    // below can only come from the library's stub.
    const pageAnswer id = run(lib.bridge, "ffmpeg", json::array({"0", "0", "0", "0"}));
    ASSERT_TRUE(id) << id.error();
    const json report = json::parse(untilDone(lib.bridge, *id)["stdout"].get<std::string>());
    EXPECT_EQ(report["argv"], json({"0", "0", "0", "0"}));
}

TEST(ToolLookup, MissingEverywhereNamesTheLibrarysToolFolder) {
    library lib({{"ffprobe", "tool_echo"}});
    scratch::Dir installed;
    lib.bridge.ToolsDir = installed.path();
    EXPECT_EQ(lib.bridge.tool("ffmpeg"), "");
    // The second folder was searched too, but the message names only the place inside the library.
    EXPECT_EQ(run(lib.bridge, "ffmpeg", json::array()),
              std::unexpected("NotFoundError: tools/bin/ffmpeg.exe is missing"));
}

// The machine's identifier as the system stores it, read here without the code under test.
std::string storedMachineGuid() {
    wchar_t guid[64]{};
    // Counted in bytes, as RegGetValueW expects, not in characters.
    DWORD size = sizeof guid;
    const LSTATUS read = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                                      L"MachineGuid", RRF_RT_REG_SZ, nullptr, guid, &size);
    EXPECT_EQ(read, ERROR_SUCCESS);
    return text::narrow(guid);
}

TEST(Info, ReportsTheHostFacts) {
    const std::string machine = storedMachineGuid();
    // Makes sure a real identifier was read, so the studio case cannot pass by comparing two empty
    // texts.
    ASSERT_EQ(machine.size(), 36u) << machine;
    // Only the studio edition may add files and learns the machine's identifier; the others, a
    // default-made edition included, get an empty text.
    struct {
        edition kind;
        bool addFiles;
        std::string machine;
    } cases[] = {
        {edition::pocket, false, ""}, {edition{}, false, ""}, {edition::studio, true, machine}};
    for (const auto &c : cases) {
        Bridge bridge{{.Root = "C:\\Videos\\Reelkeep", .Edition = c.kind}};
        EXPECT_EQ(ask(bridge, pageRequest{{"op", "info"}}),
                  json({{"os", "windows"},
                        {"ffmpeg", false},
                        {"encoder", "libx264"},
                        {"fontFile", "C:/Windows/Fonts/arial.ttf"},
                        {"addFiles", c.addFiles},
                        {"machine", c.machine}}))
            << editionName(c.kind);
    }
}

TEST(Info, FfmpegIsFoundInEitherToolFolderAndFfprobeDoesNotCount) {
    scratch::Dir installed;
    library withFfprobe({{"ffprobe", "tool_echo"}});
    withFfprobe.bridge.ToolsDir = installed.path();
    EXPECT_EQ(ask(withFfprobe.bridge, pageRequest{{"op", "info"}}).value()["ffmpeg"], false);

    ASSERT_TRUE(installStub("tool_echo", installed / "ffmpeg.exe"));
    // The same bridge changes its answer once the file appears, so the lookup is repeated for each
    // request and not remembered.
    EXPECT_EQ(ask(withFfprobe.bridge, pageRequest{{"op", "info"}}).value()["ffmpeg"], true);

    library own({{"ffmpeg", "tool_echo"}});
    EXPECT_EQ(ask(own.bridge, pageRequest{{"op", "info"}}).value()["ffmpeg"], true);
}

// The arguments of every start of the stub explorer, once count of them have been logged.
std::vector<json> explorerStarts(const std::string &log, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::vector<json> starts;
    while (starts.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        std::istringstream lines(scratch::get(log));
        // The whole log is read again on each round, so the earlier results must go or they would
        // be counted twice.
        starts.clear();
        for (std::string line; std::getline(lines, line);) {
            starts.push_back(json::parse(line)["parsed"]);
        }
    }
    return starts;
}

TEST(Reveal, ShowsLibraryItemsInExplorerAndRefusesOthers) {
    library lib;
    scratch::Dir shell;
    ASSERT_TRUE(installStub("tool_echo", shell / "explorer.exe"));
    // The folder with the stub becomes the entire search path, so the explorer.exe found through
    // it is the stub.
    const scopedVariable path(L"PATH", shell.path());
    const scopedVariable log(L"REELKEEP_STUB_LOG", shell / "explorer.log");

    EXPECT_EQ(ask(lib.bridge, pageRequest{{"op", "reveal"}, {"path", "../elsewhere.mp4"}}),
              std::unexpected("SecurityError: outside the Reelkeep folder"));
    EXPECT_EQ(ask(lib.bridge, pageRequest{{"op", "reveal"}, {"path", "clips/not yet there.mp4"}}),
              json(true));
    // Without a path the library folder itself is shown.
    EXPECT_EQ(ask(lib.bridge, pageRequest{{"op", "reveal"}}), json(true));

    std::vector<json> starts = explorerStarts(shell / "explorer.log", 2);
    // The two starts are separate processes and may log in either order. Sorted, the root comes
    // first because it is the beginning of the other path.
    std::ranges::sort(starts);
    // Three requests give two starts, as the refused one must not reach Explorer. The relative
    // path arrives absolute and with backslashes, and the item need not exist.
    const json expected =
        json::array({json::array({"/select,", lib.bridge.Root}),
                     json::array({"/select,", lib.folder / "clips\\not yet there.mp4"})});
    EXPECT_EQ(json(starts), expected);
}

} // namespace
