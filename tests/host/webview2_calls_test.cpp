/*
 * Follows a page's call through the host: the sender's URL is checked against the library in use,
 * the message is decoded, the bound function runs and a reply text is posted. The tests without a
 * fixture pin single steps, such as URL decoding, library membership, reply text and the filter
 * for outside links. CallsTest joins the steps around one pageCalls object whose queue, posts and
 * reports are plain vectors. There receive() has to come first, then runQueued(), and only then do
 * the posted texts mean anything. The closing tests call the runtime's callback objects through
 * their function table and watch reference counts and exceptions.
 */
#include "host/detail/webview2_calls.h"
#include "host/webview2_calls.h"
#include "host/webview2_objects.h"
#include "ops/library.h"
#include "platform/jsonparse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace webview2 {
namespace {

// One row of the table: the URL of the document that sends, the Windows path of the library (empty
// when none is known), and the answer holds() must give for the pair.
struct SenderCase {
    std::string url;
    std::string library;
    bool inside;
};

TEST(SenderCheck, OnlyFilesInsideTheLibraryMayCall) {
    const std::string lib = R"(C:\Users\ann\Videos\Reelkeep)";
    // The rows require decoding before the path is compared. "Reelkeep/..%2F..%2Fevil.html" looks
    // like one odd file name until %2F becomes a separator; then it climbs two folders, to
    // C:\Users\ann\evil.html, and must be refused. A plain prefix test on the URL text would let
    // it through.
    const SenderCase cases[] = {
        {"file:///C:/Users/ann/Videos/Reelkeep/app/index.html", lib, true},
        {"file:///C:/Users/ann/Videos/Reelkeep", lib, true},
        // The browser may spell drive and folders in another case, and escapes in lower case.
        {"file:///c:/users/ANN/videos/reelkeep/app/index.html", lib, true},
        {"FILE:///C:/Users/ann/Videos/Reelkeep/app/index.html", lib, true},
        {"file://localhost/C:/Users/ann/Videos/Reelkeep/app/index.html", lib, true},
        {"file:///C:/Users/ann/Videos/Reelkeep/app/index.html?x=1#/library", lib, true},
        {"file:///C:/Users/ann/Videos/Reelkeep/app/a%20b.html", lib, true},
        // Outside: a sibling with a longer name, the parent, a climb out (also one that only
        // Windows' reading makes: Wine opens "..." as ".."), other volumes.
        {"file:///C:/Users/ann/Videos/Reelkeep2/app/index.html", lib, false},
        {"file:///C:/Users/ann/Videos/index.html", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/../evil.html", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/..%2F..%2Fevil.html", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/.../evil.html", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/app/.../.../evil.html", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/app/con", lib, false},
        {"file:///D:/Users/ann/Videos/Reelkeep/app/index.html", lib, false},
        {"file://server/C:/Users/ann/Videos/Reelkeep/app/index.html", lib, false},
        // Not files at all, or not decodable.
        {"https://example.com/C:/Users/ann/Videos/Reelkeep/app/index.html", lib, false},
        {"about:blank", lib, false},
        {"", lib, false},
        {"file:C:/Users/ann/Videos/Reelkeep/app/index.html", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/app/%zz.html", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/app/%4", lib, false},
        {"file:///C:/Users/ann/Videos/Reelkeep/app/x%00.html", lib, false},
        // No library known: nobody may call.
        {"file:///C:/Users/ann/Videos/Reelkeep/app/index.html", "", false},
        // Folder names the browser encodes differently from FileURL.
        {"file:///D:/Match%20Videos/Caf%C3%A9%20%232/app/index.html", R"(D:\Match Videos\Café #2)",
         true},
        {"file:///D:/Match%20Videos/Café%20%232/app/index.html", R"(D:\Match Videos\Café #2)",
         true},
        {"file:///D:/Match%20Videos/caf%c3%a9%20%232/app/index.html", R"(D:\Match Videos\CAFÉ #2)",
         true},
        {"file:///D:/Match%20Videos/Caf%C3%A9%20%233/app/index.html", R"(D:\Match Videos\Café #2)",
         false},
        // Network libraries, in the browser's form and in FileURL's.
        {"file://server/share/lib/app/index.html", R"(\\server\share\lib)", true},
        {"file:////server/share/lib/app/index.html", R"(\\server\share\lib)", true},
        {"file://other/share/lib/app/index.html", R"(\\server\share\lib)", false},
        {"file:///C:/lib/app/index.html", R"(\\server\share\lib)", false},
    };
    for (const SenderCase &c : cases) {
        // Each row builds its own libraryInUse, so no row sees a library that an earlier one left
        // behind. The message prints both strings because the same URL occurs with different
        // libraries.
        EXPECT_EQ(libraryInUse(c.library).holds(c.url), c.inside) << c.url << " in " << c.library;
    }
}

TEST(SenderCheck, AcceptsThePageUrlTheStartUpOpens) {
    // The braces hold plain literals, and each pass builds a std::string from one, which ends_with
    // and the concatenation below need. The roots include characters that mean something in a URL
    // (#, %, &) and a network share, so FileURL's escaping and the check's decoding must undo each
    // other.
    for (const std::string root :
         {R"(C:\Users\ann\Videos\Reelkeep)", R"(E:\)",
          R"(D:\Match Videos\Café #2 (100%) [a]; b=c&d)", R"(\\server\share\Spiele & Ärger)"}) {
        const std::string page =
            FileURL(root + (root.ends_with('\\') ? "" : "\\") + R"(app\index.html)");
        EXPECT_TRUE(libraryInUse(root).opens(page)) << page;
    }
}

// Only web pages of the library are shown: a video dropped on the window, a program or the
// folder itself is not one.
TEST(Navigation, OnlyWebPagesOfTheLibraryAreOpened) {
    const libraryInUse library(R"(C:\Users\ann\Videos\Reelkeep)");
    const std::string at = "file:///C:/Users/ann/Videos/Reelkeep/";
    // opens() asks for more than holds(): video/Final.mp4 lies in the library and is still
    // refused. The ending is matched without regard to case (Rules.HTM) and without the fragment
    // (#/settings). "index.html%20" and "index.html." end in a space and a dot, which Windows
    // drops when it opens a file, so the name checked would not be the name opened.
    const struct {
        std::string url;
        bool opened;
    } cases[] = {
        {at + "app/index.html", true},
        {at + "app/index.html#/settings", true},
        {at + "app/Help/Rules.HTM", true},
        {at + "video/Final.mp4", false},
        {at + "tools/bin/ffmpeg.exe", false},
        {at + "app/index.html%20", false},
        {at + "app/index.html.", false},
        {at, false},
        {at + "app/", false},
        {at + "..%20", false},
        {"file:///C:/Users/ann/Videos/elsewhere.html", false},
        {"about:blank", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(library.opens(c.url), c.opened) << c.url;
    }
}

// The library switched to may hold the one left behind (Videos held Videos\Reelkeep): that
// one's documents are not the new library's, and they are again once it is back in use.
TEST(LibraryInUse, DocumentsOfALibraryLeftBehindStayItsOwn) {
    // The old library is a subfolder of the new one, so by path alone oldPage would belong to
    // both. That overlap is what the checks below depend on.
    const std::string videos = "file:///C:/Users/ann/Videos/";
    const std::string oldPage = videos + "Reelkeep/app/index.html";
    const std::string newPage = videos + "app/index.html";
    libraryInUse library(R"(C:\Users\ann\Videos\Reelkeep)");
    // Only use() counts as a switch. The library given to the constructor leaves the counter at 0,
    // and the first use() makes it 1.
    EXPECT_EQ(library.switches(), 0u);
    library.use(R"(C:\Users\ann\Videos)");
    EXPECT_EQ(library.switches(), 1u);
    // Three spellings of the folder left behind: as it was, in capitals, and with a trailing dot
    // that Windows ignores. All three reach the same folder on disk, so all must be refused.
    for (const std::string &url :
         {oldPage, videos + "REELKEEP/video/x.html", videos + "Reelkeep./app/index.html"}) {
        EXPECT_FALSE(library.holds(url)) << url;
        EXPECT_FALSE(library.opens(url)) << url;
    }
    EXPECT_TRUE(library.opens(newPage));
    // Reelkeep2 merely begins with the old library's name. The exclusion has to end at a folder
    // boundary, or this neighbour's pages would be lost to the new library.
    EXPECT_TRUE(library.opens(videos + "Reelkeep2/app/index.html"));

    // Going back reverses the roles: Reelkeep is in use again, so its page opens although it was
    // left behind a moment ago, and the page in the parent folder is outside.
    library.use(R"(C:\Users\ann\Videos\Reelkeep)");
    EXPECT_TRUE(library.opens(oldPage));
    EXPECT_FALSE(library.holds(newPage));
    // A library inside the one left behind keeps all of its own.
    library.use(R"(C:\Users\ann\Videos\Reelkeep\Sub)");
    // Sub lies beneath Reelkeep, which has just been left. Refusing everything under a former
    // library would refuse the current one's own page here, so the exclusion may apply only to
    // former libraries inside the current one.
    EXPECT_TRUE(library.opens(videos + "Reelkeep/Sub/app/index.html"));
}

TEST(SenderCheck, FilePathDecodesTheUrl) {
    EXPECT_EQ(filePath("file:///C:/a%20b/c.html"), R"(C:\a b\c.html)");
    // A share written with two slashes and one written with four give the same path, which is why
    // the sender table can accept both forms for one network library.
    EXPECT_EQ(filePath("file://server/share/x"), R"(\\server\share\x)");
    EXPECT_EQ(filePath("file:////server/share/x"), R"(\\server\share\x)");
    // A URL that is no file gives nullopt instead of an empty path, so a caller can tell "no file"
    // from a path.
    EXPECT_EQ(filePath("https://example.com/"), std::nullopt);
}

TEST(PageMessages, RepliesCarryTheValueOrTheErrorText) {
    // A successful result is already JSON and goes into the reply as it is: the array stays an
    // array and null stays null. An error is plain text and has to be quoted and escaped, as the
    // next case shows with its quotes and line break.
    EXPECT_EQ(replyMessage(3, "t1", {true, R"({"a":[1,null]})"}),
              R"({"id":3,"token":"t1","value":{"a":[1,null]}})");
    EXPECT_EQ(replyMessage(4, "t\"2", {false, "NotFoundError: \"x\"\n"}),
              R"({"id":4,"token":"t\"2","error":"NotFoundError: \"x\"\n"})");
    // Without a token the field is left out, not sent as null.
    EXPECT_EQ(replyMessage(5, std::nullopt, {true, "1"}), R"({"id":5,"value":1})");
    // An error text is shown to the page whatever bytes it holds.
    EXPECT_EQ(replyMessage(5, std::nullopt, {false, "bad \xff"}),
              "{\"id\":5,\"error\":\"bad \xEF\xBF\xBD\"}");
    // The token comes from the page and may hold bytes that are not UTF-8. The reply must still be
    // JSON a parser takes, whatever the token turns into, so the test asks for validity and not
    // for an exact text.
    EXPECT_TRUE(json::accept(replyMessage(6, "\xff", {true, "\"\""})));
}

TEST(PageMessages, GlueScriptCallsTheGlueWithTheName) {
    // The name holds a quote on purpose: pasted in unescaped, __rk"fs would end the script's
    // string literal early. The ending checked below shows it escaped.
    const std::string script = glueScript("__rk\"fs");
    EXPECT_TRUE(script.starts_with("(\n"));
    // The script is a function expression in parentheses, called at once with the name. The line
    // break before the closing parenthesis matters: if the glue ended in a line comment, that
    // comment would otherwise swallow the call.
    EXPECT_TRUE(script.ends_with("\n)(\"__rk\\\"fs\");"));
    EXPECT_NE(script.find("window.chrome.webview"), std::string::npos);
}

// A host stand-in: dispatched closures wait until the test runs them, posts are recorded.
class CallsTest : public ::testing::Test {
protected:
    // Members are built in the order they stand here and destroyed in reverse. pageCalls comes
    // last because it is given functions and library and its closures write to the vectors above
    // it; moving it up would hand it members that do not exist yet.
    libraryInUse library{R"(C:\lib)"};
    const std::string page = "file:///C:/lib/app/index.html";

    std::vector<std::function<void()>> queued;
    std::vector<std::string> posted;
    // What the post closure returns. Set to false it plays a post that failed, though the text is
    // still recorded in posted.
    bool postable = true;
    std::vector<std::string> reported;
    host::bindings functions;
    // functions is still empty at this point: the tests bind after construction and their calls
    // find the function, so pageCalls has to look at this very object and not at a copy.
    pageCalls calls{functions, library,
                    [this](std::function<void()> fn) { queued.push_back(std::move(fn)); },
                    [this](const std::string &message) {
                        posted.push_back(message);
                        return postable;
                    },
                    [this](const std::string &text) { reported.push_back(text); }};

    // A call as the glue posts it, args the JSON of its argument array.
    static std::string message(int id, const std::string &args, const std::string &name = "f") {
        return R"({"id":)" + std::to_string(id) + R"(,"name":)" + json(name).dump() +
               R"(,"args":)" + args + "}";
    }

    void runQueued() {
        // The size is read again on each pass because a closure may append to the queue while it
        // runs: answers and further calls arrive that way and are worked off in the same loop. A
        // range-for would keep iterators that such an append can invalidate.
        for (std::size_t i = 0; i < queued.size(); ++i) {
            queued[i]();
        }
        // Without this, a second runQueued() in the same test would run the old closures again.
        queued.clear();
    }

    // The one message that answers a call the page posts as text.
    std::string answerTo(const std::string &text) {
        // Earlier answers are dropped first, so the count of one below refers to this call alone.
        posted.clear();
        calls.receive(page, text);
        runQueued();
        // The text is cut to 80 characters because some tests send messages of 200,000 brackets.
        // EXPECT is used since gtest's ASSERT macros return without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(posted.size(), 1u) << text.substr(0, 80);
        // back() on an empty vector is undefined, so a missing answer yields an empty string after
        // the expectation above has recorded the failure.
        return posted.empty() ? std::string() : posted.back();
    }
};

TEST_F(CallsTest, OnlyMessagesOfTheGluesShapeReachTheFunction) {
    std::vector<std::string> seen;
    functions.bind("f", [&](const host::callArguments &request) -> host::callResult {
        seen.push_back(field(request, "op"));
        return true;
    });
    calls.receive(page, R"({"id":7,"name":"f","args":[{"op":"root"}]})");
    // Each text breaks one rule of the shape: it is no object, its id is negative, fractional, a
    // string or absent, its name is no string, its args are no array, or the JSON stops early.
    // None may add to seen.
    for (const char *message : {
             R"("text")",
             R"([1,2])",
             R"({"id":-1,"name":"f","args":[]})",
             R"({"id":1.5,"name":"f","args":[]})",
             R"({"id":"1","name":"f","args":[]})",
             R"({"id":1,"name":3,"args":[]})",
             R"({"id":1,"name":"f","args":"[]"})",
             R"({"name":"f","args":[]})",
             R"({"id":1,"name":"f")",
         }) {
        calls.receive(page, message);
    }
    runQueued();
    EXPECT_THAT(seen, ElementsAre("root"));
    // Only the first answer is compared, because a malformed call whose id can be read gets an
    // error answer of its own behind it. The assertion comes first since front() needs an element.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), R"({"id":7,"value":true})");
}

TEST_F(CallsTest, AnswersArriveThroughTheQueueInCallOrder) {
    std::vector<std::string> seen;
    functions.bind("f", [&](const host::callArguments &request) -> host::callResult {
        seen.push_back(field(request, "op"));
        // An unexpected result turns into the "error" field word for word, while a json result
        // becomes "value".
        if (field(request, "op") == "bad") {
            return std::unexpected("Error: bad");
        }
        return json{{"op", field(request, "op")}};
    });
    calls.receive(page, message(1, R"([{"op":"a"}])"));
    calls.receive(page, message(2, R"([{"op":"bad"}])"));
    // Two arguments where the function takes one. The call is refused before the function runs, so
    // seen ends after "bad" although three calls were made.
    calls.receive(page, message(3, R"([{},{}])"));
    EXPECT_TRUE(seen.empty()) << "the runtime's handler only records the call";
    runQueued();
    EXPECT_THAT(seen, ElementsAre("a", "bad"));
    EXPECT_THAT(posted,
                ElementsAre(R"({"id":1,"value":{"op":"a"}})", R"({"id":2,"error":"Error: bad"})",
                            R"({"id":3,"error":"function arguments mismatch"})"));
}

TEST_F(CallsTest, AnAnswerComesAfterWhatTheFunctionQueued) {
    functions.bind("f", [&](const host::callArguments &) -> host::callResult {
        // This closure enters the queue while the call is running and must run before the answer
        // is posted. So the answer has to go through the queue behind it; posted directly from the
        // call, it would overtake what the function had queued.
        queued.push_back([this] { posted.push_back("queued by the function"); });
        return true;
    });
    calls.receive(page, message(1, "[null]"));
    runQueued();
    EXPECT_THAT(posted, ElementsAre("queued by the function", R"({"id":1,"value":true})"));
}

TEST_F(CallsTest, ACallArrivingDuringAnotherWaitsForIt) {
    // A modal dialog inside a call pumps messages, and the next call's message arrives then.
    std::vector<std::string> trace;
    functions.bind("f", [&](const host::callArguments &request) -> host::callResult {
        const std::string op = field(request, "op");
        trace.push_back("begin " + op);
        if (op == "dialog") {
            // The second message arrives in the middle of the first call. receive() may only
            // record it: run at once, "begin next" would appear between "begin dialog" and "end
            // dialog".
            calls.receive(page, message(2, R"([{"op":"next"}])"));
        }
        trace.push_back("end " + op);
        return op;
    });
    calls.receive(page, message(1, R"([{"op":"dialog"}])"));
    runQueued();
    EXPECT_THAT(trace, ElementsAre("begin dialog", "end dialog", "begin next", "end next"));
    EXPECT_THAT(posted, ElementsAre(R"({"id":1,"value":"dialog"})", R"({"id":2,"value":"next"})"));
}

TEST_F(CallsTest, AnswersCarryTheTokenOfTheDocumentThatCalled) {
    functions.bind("f", [&](const host::callArguments &) -> host::callResult { return true; });
    // Both documents number their calls from 1, so the id alone cannot tell whose answer it is.
    // The token, echoed back, does.
    calls.receive(page, R"({"id":1,"token":"old","name":"f","args":[{}]})");
    calls.receive(page, R"({"id":1,"token":"new","name":"nope","args":[{}]})");
    // Neither this call nor the next can be carried out, but both have a readable id and get an
    // error. Here the token is a string and is echoed; in the next it is the number 5, so the
    // answer leaves it out.
    calls.receive(page, R"({"id":2,"token":"new","args":7})");
    calls.receive(page, R"({"id":3,"token":5,"name":"f","args":[{}]})");
    runQueued();
    EXPECT_THAT(posted,
                ElementsAre(R"({"id":1,"token":"old","value":true})",
                            R"({"id":1,"token":"new","error":"nope is not a function"})",
                            R"({"id":2,"token":"new","error":"Error: the call could not be read"})",
                            R"({"id":3,"error":"Error: the call could not be read"})"));
}

// A library switch is queued by the call that chose the library, while the page's next calls
// are already waiting: they were sent for the library before, so they are refused, and only a
// call that arrives after the switch runs. Choosing the library in use again is a switch too.
TEST_F(CallsTest, CallsThatArrivedBeforeASwitchAreRefusedWithoutRunning) {
    std::vector<std::string> trace;
    functions.bind("f", [&](const host::callArguments &request) -> host::callResult {
        const std::string op = field(request, "op");
        trace.push_back(op);
        if (op == "choose") {
            calls.receive(page, message(3, R"([{"op":"during"}])"));
            // The closure runs after this call has returned. It may use trace and the fixture's
            // library, which live on, but not op, a local of the call that is gone by then.
            queued.push_back([&] {
                // The path is the same as before, so comparing paths would show no change. Only
                // counting the switches tells a call that arrived before this line from one that
                // arrived after it.
                library.use(R"(C:\lib)");
                trace.push_back("switch");
            });
        }
        return op;
    });
    calls.receive(page, message(1, R"([{"op":"choose"}])"));
    // Call 2 is waiting before the switch is even queued, and is still refused. A waiting call
    // therefore has to let everything the running call queued go first, and then check whether the
    // library changed since it arrived.
    calls.receive(page, message(2, R"([{"op":"write"}])"));
    runQueued();
    calls.receive(page, message(4, R"([{"op":"after"}])"));
    runQueued();
    EXPECT_THAT(trace, ElementsAre("choose", "switch", "after"));
    // The shared tail of both refusals, from the error field to the closing brace; the id is put
    // in front of it below.
    const std::string changed = R"("error":"Error: The library changed before this could be )"
                                R"(done. Nothing was changed."})";
    EXPECT_THAT(posted, ElementsAre(R"({"id":1,"value":"choose"})", R"({"id":2,)" + changed,
                                    R"({"id":3,)" + changed, R"({"id":4,"value":"after"})"));
}

TEST_F(CallsTest, MessagesFromElsewhereNeverReachTheFunction) {
    int called = 0;
    functions.bind("f", [&](const host::callArguments &) -> host::callResult {
        ++called;
        return true;
    });
    // One sender is a web page, the other a file outside C:\lib. Their messages are well formed
    // with valid ids, yet they get no reply at all, unlike a malformed call from the library's own
    // page.
    calls.receive("https://example.com/", message(1, "[{}]"));
    calls.receive("file:///C:/other/index.html", message(2, "[{}]"));
    runQueued();
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(posted.empty());
}

TEST_F(CallsTest, ACallNestedTooDeepIsRefusedAndTheNextOneAnswered) {
    functions.bind("f", [&](const host::callArguments &request) -> host::callResult {
        return field(request, "op");
    });
    // 100,000 brackets opened and closed, far beyond the 256 levels the error text names. A
    // decoder that recursed once per level could exhaust the stack on it.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    calls.receive(page, message(1, R"([{"op":"a","x":)" + deep + "}]"));
    // A message that is itself too deep is no call, but its id is still answered.
    calls.receive(page, R"({"id":2,"name":"f","args":[null],"x":)" + deep + "}");
    // Wherever the id stands, before or after the deep part.
    calls.receive(page, R"({"x":)" + deep + R"(,"name":"f","args":[null],"id":3})");
    // The calls behind the refused ones must still run: a refusal ends one call, not the queue.
    calls.receive(page, message(4, R"([{"op":"b"}])"));
    runQueued();
    EXPECT_THAT(posted, ElementsAre(R"({"id":1,"error":"JSON nested deeper than 256 levels"})",
                                    R"({"id":2,"error":"JSON nested deeper than 256 levels"})",
                                    R"({"id":3,"error":"JSON nested deeper than 256 levels"})",
                                    R"({"id":4,"value":"b"})"));
}

TEST_F(CallsTest, RefusesUndecodableArgumentsWithTheDecodersText) {
    int called = 0;
    functions.bind("f", [&](const host::callArguments &) -> host::callResult {
        ++called;
        return true;
    });
    // A page path can hold a lone surrogate; the runtime encodes it as an escape no decoder
    // takes. The glue's id comes before the arguments, so the call is still answered.
    for (const char *args : {R"([{"op":"read","path":"a\ud800.xml"}])",
                             R"([{"op":"read","path":"\udc00"}])", R"([{"op":)"}) {
        const json answer = json::parse(answerTo(message(1, args)));
        // The default 0 differs from the id sent, so an answer without an id fails here instead of
        // passing unnoticed.
        EXPECT_EQ(answer.value("id", 0), 1) << args;
        EXPECT_FALSE(answer.contains("value")) << args;
        EXPECT_THAT(answer.value("error", ""), HasSubstr("parse error")) << args;
    }
    EXPECT_THAT(json::parse(answerTo(message(2, R"([{"path":"\ud800"}])"))).value("error", ""),
                HasSubstr("surrogate"));
    EXPECT_EQ(called, 0);
}

TEST_F(CallsTest, RefusesArgumentsNestedDeeperThanTheLimitBeforeTheFunctionSeesThem) {
    // arrays(2) gives [[]].
    const auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // In the third row the outermost of the 100,001 pairs is the argument list itself, which
    // leaves 100,000 levels for the argument. In the fourth row the list counts as one of the
    // 100,000.
    const struct {
        const char *name;
        std::string args;
        bool ok;
    } cases[] = {
        {"10 levels in a field", R"([{"op":"x","deep":)" + arrays(10) + "}]", true},
        {"100,000 levels in a field", R"([{"op":"x","deep":)" + arrays(100'000) + "}]", false},
        {"100,000 levels as the argument", arrays(100'001), false},
        {"100,000 levels around the call", arrays(100'000), false},
    };
    for (const auto &c : cases) {
        int called = 0;
        // Binding the name again has to replace the closure of the previous row, which refers to
        // that row's own counter, a variable that no longer exists.
        functions.bind("f", [&](const host::callArguments &request) -> host::callResult {
            ++called;
            return json(request);
        });
        const std::string answer = answerTo(message(1, c.args));
        EXPECT_EQ(called, c.ok ? 1 : 0) << c.name;
        if (c.ok) {
            // The call sent "op" first, but the answer has "deep" first: the JSON object writes
            // its keys in sorted order.
            EXPECT_EQ(answer, R"({"id":1,"value":{"deep":)" + arrays(10) + R"(,"op":"x"}})")
                << c.name;
        } else {
            EXPECT_EQ(answer, R"({"id":1,"error":")" + jsonparse::tooDeepText() + R"("})")
                << c.name;
        }
    }
}

TEST_F(CallsTest, EveryCallWithAnIdIsAnswered) {
    functions.bind("f", [&](const host::callArguments &) -> host::callResult { return true; });
    // Six messages give four answers. The one without an id and the bare string have nothing an
    // answer could refer to, so they are dropped, while an unbound name and unreadable arguments
    // are reported under their ids.
    calls.receive(page, message(4, "[{}]", "unbound"));
    calls.receive(page, R"({"id":5})");
    calls.receive(page, R"({"id":6,"name":"f","args":"[]"})");
    calls.receive(page, R"({"name":"f","args":[{}]})");
    calls.receive(page, R"("not a call")");
    calls.receive(page, message(7, "[{}]"));
    runQueued();
    EXPECT_THAT(posted, ElementsAre(R"({"id":4,"error":"unbound is not a function"})",
                                    R"({"id":5,"error":"Error: the call could not be read"})",
                                    R"({"id":6,"error":"Error: the call could not be read"})",
                                    R"({"id":7,"value":true})"));
}

TEST_F(CallsTest, ACallThatThrowsIsAnsweredAndTheNextStillRuns) {
    functions.bind("f", [&](const host::callArguments &request) -> host::callResult {
        if (field(request, "op") == "throw") {
            throw std::runtime_error("out of memory");
        }
        if (field(request, "op") == "throw other") {
            // An int is no std::exception and has no what() to quote, so the answer carries a
            // fixed text. A handler for std::exception alone would let this one out of the queue.
            throw 42;
        }
        return field(request, "op");
    });
    calls.receive(page, message(1, R"([{"op":"throw"}])"));
    calls.receive(page, message(2, R"([{"op":"throw other"}])"));
    calls.receive(page, message(3, R"([{"op":"next"}])"));
    runQueued();
    EXPECT_THAT(posted, ElementsAre(R"({"id":1,"error":"Error: out of memory"})",
                                    R"({"id":2,"error":"Error: the call failed"})",
                                    R"({"id":3,"value":"next"})"));
}

TEST_F(CallsTest, AnAnswerThatCannotBePostedIsReportedWithItsId) {
    functions.bind("f", [&](const host::callArguments &) -> host::callResult { return true; });
    // The page cannot be told that its answer was lost, since telling it would need the same
    // channel. The failure goes to the report closure instead, with the id that was waiting.
    postable = false;
    calls.receive(page, message(41, "[{}]"));
    runQueued();
    EXPECT_THAT(reported, ElementsAre("the answer to call 41 could not be posted"));
}

TEST(Links, OnlyWebAddressesOpenInTheBrowser) {
    for (const char *url : {"https://example.com/", "http://example.com/a?b=c#d",
                            "HTTPS://EXAMPLE.COM/", "https://example.com/%22quoted%22"}) {
        EXPECT_TRUE(opensInBrowser(url)) << url;
    }
    // Besides other schemes and a missing host, these rows hold raw quotes, spaces, control
    // characters and a backslash. The escaped form %22 is accepted above, so only the raw
    // character is refused.
    for (const char *url :
         {"file:///C:/Windows/System32/calc.exe", "javascript:alert(1)", "mailto:a@b.c",
          "ms-settings:", "about:blank", "", "https:", "https//example.com",
          "https://example.com/\" --flag", "https://example.com/ x", "https://example.com/\tx",
          "https://example.com/\x7f", "https://example.com/a\\", "ftp://example.com/"}) {
        EXPECT_FALSE(opensInBrowser(url)) << url;
    }
}

// The callback objects the runtime holds: reference counting and identity.
TEST(Handlers, AnswerTheirOwnInterfaceAndCountReferences) {
    int invoked = 0;
    auto handler = AddScriptCompleted::make([&](HRESULT code, LPCWSTR id) {
        // The comparison adds 1 only if both the code and the id arrive unchanged, so the count at
        // the end checks the arguments as well as the call.
        invoked += code == S_OK && std::wstring(id) == L"7";
        return S_OK;
    });
    AddScriptCompletedHandler *p = handler.get();

    void *object = nullptr;
    // make() leaves one reference with handler. A successful QueryInterface adds a second, so the
    // Release after it must report 1; any other number means a reference was leaked or lost.
    EXPECT_EQ(p->table->QueryInterface(p, IID_AddScriptCompletedHandler, &object), S_OK);
    EXPECT_EQ(object, p);
    EXPECT_EQ(p->table->Release(p), 1u);
    EXPECT_EQ(p->table->QueryInterface(p, IID_Unknown, &object), S_OK);
    EXPECT_EQ(p->table->Release(p), 1u);
    // The pointer is filled on purpose, so the null check below proves that a refused
    // QueryInterface clears it and does not merely leave it alone.
    object = p;
    EXPECT_EQ(p->table->QueryInterface(p, IID_EnvironmentCompletedHandler, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    EXPECT_EQ(p->table->AddRef(p), 2u);
    EXPECT_EQ(p->table->Invoke(p, S_OK, L"7"), S_OK);
    EXPECT_EQ(p->table->Release(p), 1u);
    EXPECT_EQ(invoked, 1);
}

TEST(Handlers, AnExceptionNeverReachesTheRuntime) {
    // The runtime calls through a C-style table and cannot take a C++ exception, so Invoke has to
    // turn one into a failure code.
    auto handler = AddScriptCompleted::make(
        [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("boom"); });
    EXPECT_EQ(handler->table->Invoke(handler.get(), S_OK, L""), E_FAIL);
}

TEST(Handlers, TheLastReleaseDeletesTheHandlerAndWhatItHolds) {
    // The handler's closure keeps a copy of held. Once the test drops its own, the closure is the
    // only owner, and watch expires exactly when the closure is destroyed.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    auto handler = AddScriptCompleted::make([held](HRESULT, LPCWSTR) { return S_OK; });
    held.reset();
    AddScriptCompletedHandler *p = handler.get();
    p->table->AddRef(p); // as the runtime does while it keeps the handler
    // The test's handle gives up its reference, but the one taken through the table remains, so
    // the object must survive. The Release below takes the count from 1 to 0, after which p may no
    // longer be used.
    handler.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(p->table->Release(p), 0u);
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace webview2
