#include "ops/bridge.h"
#include "ops/file_ops.h"
#include "ops/jobs.h"
#include "ops/library_ops.h"
#include "ops/op_table.h"
#include "ops/page_changes.h"
#include "ops/tool_ops.h"

#include "platform/text.h"
#include "support/scratch.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string library = "C:\\Users\\user\\Videos\\Reelkeep";
const std::string outside = "SecurityError: outside the Reelkeep folder";

pageRequest request(json fields) {
    return fields.get<pageRequest>();
}

TEST(Resolve, PagePathsInsideTheLibrary) {
    const Bridge bridge{{.Root = library}};
    const struct {
        const char *page;
        std::string resolved;
    } cases[] = {
        {"", library},
        {".", library},
        {"/", library},
        {"\\", library},
        {"a/..", library},
        {"a/../.", library},
        {"Matches/2024/final.xml", library + "\\Matches\\2024\\final.xml"},
        {"/Matches//2024///final.xml", library + "\\Matches\\2024\\final.xml"},
        // Back in through the library's name in other letter case: the library's own spelling,
        // or a case-sensitive folder would name a sibling.
        {"../reelkeep/x", library + "\\x"},
        {"../../VIDEOS/REELKEEP/Sub/../Clips/x.mp4", library + "\\Clips\\x.mp4"},
        {"..notes.xml", library + "\\..notes.xml"},
        {"C:/Windows", library + "\\C:\\Windows"},
        {"//server/share", library + "\\server\\share"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bridge.resolve(c.page), c.resolved) << c.page;
    }
}

TEST(Resolve, PagePathsLeavingTheLibrary) {
    const Bridge bridge{{.Root = library}};
    for (const char *page : {"../x", "..", "a/../../x", "../../..", "../Reelkeep2/x"}) {
        EXPECT_EQ(bridge.resolve(page), std::unexpected(outside)) << page;
    }
    EXPECT_EQ(bridge.resolve("a\0/../../x"s), std::unexpected("SecurityError: bad path"s));
    EXPECT_EQ(bridge.resolve("ok\0"s), std::unexpected("SecurityError: bad path"s));
}

// Windows normalises a path once more when it opens it; what it would open must be inside too.
TEST(Resolve, PathsThatWindowsOpensAsDevicesAreOutside) {
    const Bridge bridge{{.Root = library}};
    for (const char *page : {"con", "CON.txt", "video/nul", "COM1", "x/aux.xml"}) {
        EXPECT_EQ(bridge.resolve(page), std::unexpected(outside)) << page;
    }
    // Wine opens ".../x" as "../x" (Windows keeps "..." as a name): refused here.
    EXPECT_EQ(bridge.resolve(".../x"), std::unexpected(outside));
    // Trailing dots and blanks are dropped by Windows; what remains here stays inside.
    for (const char *page : {"a.. ", "x/.. .", "x/.. /y"}) {
        EXPECT_TRUE(bridge.resolve(page).has_value()) << page;
    }
}

TEST(Resolve, DriveAndNetworkRoots) {
    const Bridge drive{{.Root = "E:\\"}};
    EXPECT_EQ(drive.resolve(".."), "E:\\");
    EXPECT_EQ(drive.resolve("a/b"), "E:\\a\\b");
    const Bridge share{{.Root = "\\\\server\\share\\lib"}};
    EXPECT_EQ(share.resolve("a"), "\\\\server\\share\\lib\\a");
    EXPECT_EQ(share.resolve("../x"), std::unexpected(outside));
}

TEST(FileURL, EncodesEveryByteButTheKeptOnes) {
    const struct {
        const char *path, *url;
    } cases[] = {
        {"C:\\Users\\user\\Videos\\Reelkeep\\app\\index.html",
         "file:///C:/Users/user/Videos/Reelkeep/app/index.html"},
        {"D:\\Match Videos\\Caf\xC3\xA9 #2", "file:///D:/Match%20Videos/Caf%C3%A9%20%232"},
        {"\\\\server\\share\\lib", "file:////server/share/lib"},
        {"E:\\", "file:///E:/"},
        {"", "file:///"},
        {"C:\\a-_.~$&+,;=@b", "file:///C:/a-_.~$&+,;=@b"},
        {"C:\\!\"#%'()*<>?[]^`{|}",
         "file:///C:/%21%22%23%25%27%28%29%2A%3C%3E%3F%5B%5D%5E%60%7B%7C%7D"},
        {"C:\\%41\x7F\x01", "file:///C:/%2541%7F%01"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileURL(c.path), c.url) << c.path;
    }
}

TEST(Root, ReportsTheLibrary) {
    const struct {
        std::string root;
        edition kind;
        bool onLibrary;
        json expected;
    } cases[] = {
        {"D:\\Match Videos\\Reelkeep",
         edition::studio,
         true,
         {{"name", "Reelkeep"},
          {"url", "file:///D:/Match%20Videos/Reelkeep/"},
          {"edition", "studio"},
          {"path", "D:\\Match Videos\\Reelkeep"},
          {"chooseLibrary", true}}},
        {"E:\\",
         edition{},
         false,
         {{"name", "\\"},
          {"url", "file:///E://"},
          {"edition", "pocket"},
          {"path", "E:\\"},
          {"chooseLibrary", false}}},
        {"\\\\server\\share\\lib",
         edition::studio,
         false,
         {{"name", "lib"},
          {"url", "file:////server/share/lib/"},
          {"edition", "studio"},
          {"path", "\\\\server\\share\\lib"},
          {"chooseLibrary", false}}},
        {"F:\\Reelkeep",
         edition::pocket,
         true,
         {{"name", "Reelkeep"},
          {"url", "file:///F:/Reelkeep/"},
          {"edition", "pocket"},
          {"path", "F:\\Reelkeep"},
          {"chooseLibrary", false}}},
    };
    for (const auto &c : cases) {
        Bridge bridge{{.Root = c.root, .Edition = c.kind}};
        if (c.onLibrary) {
            bridge.OnLibrary = [](const std::string &, switchStep) {};
        }
        EXPECT_EQ(bridge.Handle(request({{"op", "root"}})), c.expected) << c.root;
    }
}

TEST(Handle, UnknownOperations) {
    Bridge bridge{{.Root = library}};
    const struct {
        json request;
        std::string error;
    } cases[] = {
        {json::object(), "Error: unknown operation "},
        {{{"op", 5}}, "Error: unknown operation "},
        {{{"op", nullptr}}, "Error: unknown operation "},
        {{{"op", "Root"}}, "Error: unknown operation Root"},
        {{{"op", "nope"}}, "Error: unknown operation nope"},
        {{{"op", "%s"}}, "Error: unknown operation %s"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bridge.Handle(request(c.request)), std::unexpected(c.error)) << c.request;
    }
}

// A move copying meanwhile brings across again what the page's calls changed: each call that
// changes the library notes the paths it changed, and a call that only looks notes nothing.
TEST(Handle, NotesExactlyThePathsACallChanges) {
    scratch::Dir dir;
    const std::string root = dir / "Reelkeep";
    scratch::put(root + "\\notes.xml", "<notes/>");
    scratch::put(root + "\\old.xml", "<old/>");
    scratch::folder(root + "\\video");
    background owner;
    Bridge bridge{{.Root = root, .Work = &owner}};
    pageChanges log(owner.changes());
    const struct {
        json request;
        std::set<std::string> noted;
    } cases[] = {
        {{{"op", "root"}}, {}},
        {{{"op", "read"}, {"path", "notes.xml"}}, {}},
        {{{"op", "list"}, {"path", "video"}}, {}},
        {{{"op", "stat"}, {"path", "notes.xml"}}, {}},
        {{{"op", "write"}, {"path", "notes.xml"}, {"base64", "PG4vPg=="}}, {root + "\\notes.xml"}},
        {{{"op", "dir"}, {"path", "games"}, {"create", true}}, {root + "\\games"}},
        {{{"op", "file"}, {"path", "games/a.xml"}, {"create", true}}, {root + "\\games\\a.xml"}},
        {{{"op", "copy"}, {"from", "notes.xml"}, {"to", "games/b.xml"}}, {root + "\\games\\b.xml"}},
        {{{"op", "move"}, {"from", "old.xml"}, {"to", "games/old.xml"}},
         {root + "\\old.xml", root + "\\games\\old.xml"}},
        {{{"op", "remove"}, {"path", "games"}, {"recursive", true}}, {root + "\\games"}},
    };
    for (const auto &c : cases) {
        const pageAnswer answer = bridge.Handle(request(c.request));
        ASSERT_TRUE(answer) << c.request << ": " << answer.error();
        EXPECT_EQ(log.take(), c.noted) << c.request;
    }
    EXPECT_EQ(scratch::get(root + "\\notes.xml"), "<n/>");
}

TEST(PageError, NameColonMessage) {
    EXPECT_EQ((pageError{"NotFoundError", "%s not found"}.text({"100%.xml"})),
              "NotFoundError: 100%.xml not found");
    EXPECT_EQ((pageError{"Error", "not available"}()), std::unexpected("Error: not available"));
}

pageAnswer anAnswer(const libraryContext &, const pageRequest &) {
    return true;
}

// Two rows of one name are refused when the table is built, wherever they come from; the
// program's own families build one table.
TEST(OpTable, ANameGivenTwiceIsRefusedWhenTheTableIsBuilt) {
    static constexpr op first[] = {{"root", anAnswer}, {"stat", anAnswer}};
    static constexpr op second[] = {{"stat", anAnswer}};
    try {
        (void)makeOpTable({first, second});
        ADD_FAILURE() << "a table with two rows for stat was built";
    } catch (const std::logic_error &refused) {
        EXPECT_STREQ(refused.what(), "two rows of the op table answer stat");
    }
    static constexpr op twice[] = {{"info", anAnswer}, {"info", anAnswer}};
    EXPECT_THROW((void)makeOpTable({twice}), std::logic_error);
    EXPECT_EQ(makeOpTable({fileOps(), libraryOps(), toolOps()}).size(),
              fileOps().size() + libraryOps().size() + toolOps().size());
}

TEST(Fields, ReadingRules) {
    const pageRequest r = request({{"s", "x"},
                                   {"n", 5},
                                   {"t", true},
                                   {"f", false},
                                   {"z", nullptr},
                                   {"a", json::array({"x"})},
                                   {"ts", "true"}});
    EXPECT_EQ(field(r, "s"), "x");
    for (const char *name : {"n", "t", "z", "a", "missing"}) {
        EXPECT_EQ(field(r, name), "") << name;
    }
    EXPECT_TRUE(flag(r, "t"));
    for (const char *name : {"f", "n", "z", "ts", "s", "missing"}) {
        EXPECT_FALSE(flag(r, name)) << name;
    }
}

TEST(Edition, EmptyCountsAsPocket) {
    EXPECT_EQ(editionName(Bridge{}.Edition), "pocket");
    EXPECT_EQ(editionName(Bridge{{.Edition = edition::studio}}.Edition), "studio");
}

TEST(Kind, RealEntries) {
    const auto folder = std::filesystem::temp_directory_path() / "reelkeep-kind-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "file.xml") << "x";
    const std::string base = text::narrow(folder.wstring());
    EXPECT_EQ(kindName(kind(base + "\\file.xml")), "file");
    EXPECT_EQ(kindName(kind(base + "\\sub")), "directory");
    EXPECT_EQ(kindName(kind(base + "\\missing")), "");
    EXPECT_EQ(kindName(kind(base + "\\missing\\deeper")), "");
    EXPECT_EQ(kindName(kind(base + "\\file.xml\\below")), "");
    std::filesystem::remove_all(folder);
}

} // namespace
