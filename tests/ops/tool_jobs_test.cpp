/*
 * Tests the capture of a tool's output and the job and cancel operations without starting a
 * process. Jobs are put into the owner's table by hand, capWriter feeds them bytes as a tool's
 * streams would, and the bridge reads them back. Standard output keeps its beginning and standard
 * error its end. A job stays in the table through any number of polls until one reports it
 * finished.
 */
#include "ops/bridge.h"
#include "ops/tool_jobs.h"

#include "ops/copy_jobs.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd"; // U+FFFD in UTF-8

pageRequest request(std::string_view op, const json &id) {
    return pageRequest{{"op", std::string(op)}, {"id", id}};
}

// A bridge with a jobs owner, as start-up gives the page.
struct withJobs {
    // Declared before bridge, which holds its address, so it is destroyed after it.
    background owner;
    Bridge bridge{{.Work = &owner}};

    // A job in the table as run leaves it, but without a process behind it.
    std::shared_ptr<toolJob> registered(const std::string &id) {
        auto job = std::make_shared<toolJob>();
        owner.tools().add(id, job);
        return job;
    }
};

// What the page receives: the answer as the host encodes it.
json asDelivered(const pageAnswer &answer) {
    // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD instead, so cut
    // characters still give valid JSON.
    return json::parse(answer->dump(-1, ' ', false, json::error_handler_t::replace));
}

TEST(CapWriter, StandardOutputIsKeptFromTheStartUpToTheLimit) {
    struct {
        std::size_t stored;
        std::size_t chunk;
        std::size_t after;
    } cases[] = {
        {0, 10, 10},
        {stdoutLimit - 1, 70'000, stdoutLimit - 1 + 70'000}, // stored whole, never split
        {stdoutLimit, 1, stdoutLimit},                       // dropped
        {stdoutLimit + 5, 10, stdoutLimit + 5},
    };
    for (const auto &c : cases) {
        toolJob job;
        job.out.append(std::string(c.stored, 'x'));
        const capWriter w{job, false};
        // The full chunk length is reported even when the bytes are dropped, so the caller never
        // sees a short write.
        EXPECT_EQ(w.Write(std::string(c.chunk, 'y')), c.chunk);
        EXPECT_EQ(job.out.size(), c.after) << c.stored;
        EXPECT_TRUE(job.errTail.empty());
    }
}

TEST(CapWriter, StoredOutputKeepsEveryByteInOrderWithinOneBlockOfRoom) {
    toolJob job;
    const capWriter w{job, false};
    std::string expected;
    // Chunk sizes run 1, 3, 9 up to 59049, then 177147 % 100003 = 77144 and so on. The modulus is
    // prime, so n never becomes 0 and the loop always advances.
    for (std::size_t n = 1; job.out.size() < stdoutLimit; n = n * 3 % 100'003) {
        const std::string chunk(n, char('a' + n % 26));
        w.Write(chunk);
        expected += chunk;
    }
    EXPECT_EQ(job.out.str(), expected);
    EXPECT_LE(job.out.reserved(), job.out.size() + 64 * 1024);
}

TEST(CapWriter, StandardErrorKeepsABoundedTail) {
    struct {
        std::size_t stored;
        std::size_t chunk;
        std::size_t after;
    } cases[] = {
        {7999, 1, 8000}, // exactly the threshold: no cut
        {8000, 1, 4000}, // one more: the last 4000 remain
        {0, 9000, 4000}, // a single large chunk keeps its own last bytes
        {3000, 4000, 7000},
    };
    for (const auto &c : cases) {
        toolJob job;
        job.errTail.assign(c.stored, 'e');
        const capWriter w{job, true};
        std::string chunk(c.chunk, 'f');
        // Marks the newest byte, so a cut that kept the wrong end would show.
        chunk.back() = 'z';
        EXPECT_EQ(w.Write(chunk), c.chunk);
        EXPECT_EQ(job.errTail.size(), c.after) << c.stored << "+" << c.chunk;
        EXPECT_EQ(job.errTail.back(), 'z');
        EXPECT_EQ(job.out.size(), 0u);
    }
}

TEST(JobOp, AFinishedJobIsReportedOnceThenForgotten) {
    withJobs page;
    Bridge &bridge = page.bridge;
    const std::string id = "00000000000000a1";
    auto job = page.registered(id);
    capWriter{*job, false}.Write("frame=1\n");
    capWriter{*job, true}.Write("warning\n");

    // Polls do not consume the output: each one shows it from the first byte.
    const pageAnswer first = bridge.Handle(request("job", id));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, (json{{"running", true}, {"stdout", "frame=1\n"}, {"stderr", "warning\n"}}));
    capWriter{*job, false}.Write("frame=2\n");
    const pageAnswer second = bridge.Handle(request("job", id));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ((*second)["stdout"], "frame=1\nframe=2\n");
    EXPECT_EQ((*second)["running"], true);
    {
        // done and code change under one lock, so a reader that takes it sees both or neither.
        std::lock_guard lock(job->mu);
        job->done = true;
        // Above the signed 32-bit range: the page must get 2147483649, not a negative number.
        job->code = 0x80000001LL;
    }
    const pageAnswer finished = bridge.Handle(request("job", id));
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(*finished, (json{{"running", false},
                               {"stdout", "frame=1\nframe=2\n"},
                               {"stderr", "warning\n"},
                               {"exitCode", 2147483649LL}}));
    // The finished answer above removed the job, so the same id is now unknown, while cancel still
    // answers true.
    EXPECT_EQ(bridge.Handle(request("job", id)), std::unexpected("NotFoundError: no such job"));
    EXPECT_EQ(bridge.Handle(request("cancel", id)), json(true));
}

TEST(JobOp, UnknownIdsAreNoSuchJob) {
    withJobs page;
    Bridge &bridge = page.bridge;
    page.registered("00000000000000b2");
    // The first id differs from the registered one only in letter case; the others are empty or
    // not strings at all.
    for (const json &id :
         {json("00000000000000B2"), json(""), json(nullptr), json(12), json::array()}) {
        EXPECT_EQ(bridge.Handle(request("job", id)), std::unexpected("NotFoundError: no such job"))
            << id;
    }
    EXPECT_EQ(bridge.Handle(pageRequest{{"op", "job"}}),
              std::unexpected("NotFoundError: no such job"));
}

TEST(CancelOp, AnswersTrueWhateverTheId) {
    withJobs page;
    Bridge &bridge = page.bridge;
    page.registered("00000000000000c3"); // no process behind it: nothing to terminate
    for (const json &id :
         {json("00000000000000c3"), json("never issued"), json(nullptr), json(7), json::object()}) {
        EXPECT_EQ(bridge.Handle(request("cancel", id)), json(true)) << id;
    }
    EXPECT_EQ(bridge.Handle(pageRequest{{"op", "cancel"}}), json(true));
}

TEST(JobOp, IncompleteCharactersReachThePageAsReplacementCharacters) {
    withJobs page;
    Bridge &bridge = page.bridge;
    const std::string id = "00000000000000d4";
    auto job = page.registered(id);
    // The first two bytes of the euro sign: the rest has not arrived yet.
    capWriter{*job, false}.Write("cost \xe2\x82");
    // A cut of the standard error tail that falls between the two bytes of a character.
    capWriter{*job, true}.Write(std::string(8000, 'p'));
    // The last stderrTail bytes are the e's plus \xa9, the second byte of a two-byte character
    // whose first byte was cut off.
    capWriter{*job, true}.Write("\xc3\xa9" + std::string(stderrTail - 1, 'e'));
    const json delivered = asDelivered(bridge.Handle(request("job", id)));
    EXPECT_EQ(delivered["stdout"], "cost " + std::string(replacement));
    const std::string tail = delivered["stderr"];
    EXPECT_TRUE(tail.starts_with(replacement)) << tail.substr(0, 8);
}

TEST(JobOp, CopyJobsAndToolJobsAreNotFoundInEachOthersTable) {
    withJobs page;
    Bridge &bridge = page.bridge;
    const auto [copyId, copy] = newCopyJob(page.owner);
    EXPECT_EQ(bridge.Handle(request("job", copyId)), std::unexpected("NotFoundError: no such job"));
    // The true answer proves nothing about the copy: cancel gives it for unknown ids too.
    EXPECT_EQ(bridge.Handle(request("cancel", copyId)), json(true));

    const std::string toolId = newJobID();
    page.registered(toolId);
    // The reverse direction: addStatus looks among the copies and must not find a tool's job.
    EXPECT_EQ(bridge.Handle(request("addStatus", toolId)),
              std::unexpected("NotFoundError: no such job"));
}

} // namespace
