#include "app/questions_gui.h"
#include "ops/add.h"
#include "ops/bridge.h"

#include "ops/detail/add.h"
#include "platform/volumes.h"
#include "support/job_wait.h"
#include "support/named_file_system.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <algorithm>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// REELKEEP_TEST_PICK for one test.
class PickList {
public:
    explicit PickList(const std::string &list) : variable_(L"REELKEEP_TEST_PICK", list) {}

private:
    scopedVariable variable_;
};

// The names in a folder, sorted; empty when it is missing.
std::vector<std::string> listing(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto &entry : std::filesystem::directory_iterator(text::widen(folder), missing)) {
        names.push_back(text::narrow(entry.path().filename().wstring()));
    }
    std::ranges::sort(names);
    return names;
}

std::vector<std::string> names(const json &status) {
    return status.at("names").get<std::vector<std::string>>();
}

TEST(IsAddable, KeepsVideosAndXMLWhateverTheirCase) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"D:\\clips\\Match.MP4", true},
        {"D:\\clips\\a.mov", true},
        {"D:\\clips\\a.M4v", true},
        {"D:\\clips\\final.tar.mp4", true},
        {"D:\\clips\\Timeline.XML", true},
        {"D:/clips/.mp4", true},
        {"D:\\clips\\clip.avi", false},
        {"D:\\clips\\notes.txt", false},
        {"D:\\clips\\mp4", false},
        {"D:\\clips\\Match.mp4.part", false},
        {"D:\\clips.mp4\\Match", false},
        {"D:\\clips.mp4/Match", false},
        {"", false},
    };
    for (const auto &[path, addable] : cases) {
        EXPECT_EQ(isAddable(path), addable) << path;
    }
}

TEST(TestPick, SplitsTheVariableAsAWindowsPathList) {
    EXPECT_EQ(testPick(), std::nullopt);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"C:\\a.mp4", {"C:\\a.mp4"}},
        {"C:\\a.mp4;D:\\b.xml", {"C:\\a.mp4", "D:\\b.xml"}},
        {"\"C:\\x;y\\a.mp4\";b.xml", {"C:\\x;y\\a.mp4", "b.xml"}},
        {"C:\\\"odd\"name.mp4", {"C:\\oddname.mp4"}},
        {";a.mp4;;", {"", "a.mp4", "", ""}},
    };
    for (const auto &[list, paths] : cases) {
        const PickList pick(list);
        EXPECT_EQ(testPick(), paths) << list;
    }
    const PickList empty("");
    EXPECT_EQ(testPick(), std::nullopt);
}

struct NamingCase {
    std::string title;
    std::vector<std::string> existing; // in the video folder; a trailing slash makes a folder
    std::vector<std::string> sources;  // file names in one source folder, added in this order
    std::vector<std::string> names;
};

TEST(AddTask, ChoosesFreeNames) {
    const std::vector<NamingCase> cases{
        {"first copy keeps its name", {}, {"Match.MP4"}, {"Match.MP4"}},
        {"further copies are numbered",
         {},
         {"Match.MP4", "Match.MP4", "Match.MP4"},
         {"Match.MP4", "Match 2.MP4", "Match 3.MP4"}},
        {"a folder takes the name", {"Match.MP4/"}, {"Match.MP4"}, {"Match 2.MP4"}},
        {"names are taken whatever their case", {"match.mp4"}, {"Match.MP4"}, {"Match 2.MP4"}},
        {"the number goes before the last extension",
         {},
         {"final.tar.mp4", "final.tar.mp4"},
         {"final.tar.mp4", "final.tar 2.mp4"}},
        {"the tenth copy",
         {"Match.MP4", "Match 2.MP4", "Match 3.MP4", "Match 4.MP4", "Match 5.MP4", "Match 6.MP4",
          "Match 7.MP4", "Match 8.MP4", "Match 9.MP4"},
         {"Match.MP4"},
         {"Match 10.MP4"}},
        {"a gap is filled", {"Match.MP4", "Match 3.MP4"}, {"Match.MP4"}, {"Match 2.MP4"}},
    };
    for (const NamingCase &c : cases) {
        SCOPED_TRACE(c.title);
        scratch::Dir dir;
        background owner;
        for (const std::string &name : c.existing) {
            if (name.ends_with('/')) {
                scratch::folder(dir / ("lib/video/" + name));
            } else {
                scratch::put(dir / ("lib/video/" + name), "someone else's");
            }
        }
        std::vector<std::string> sources;
        for (const std::string &name : c.sources) {
            scratch::put(dir / ("clips/" + name), "bytes of " + name);
            sources.push_back(dir / ("clips/" + name));
        }
        const json status = waitDone(owner, startAdd(owner, sources, dir.path(), dir / "lib", {}));
        ASSERT_FALSE(status.is_null());
        EXPECT_FALSE(status.contains("error")) << status;
        ASSERT_EQ(names(status), c.names);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(scratch::get(dir / ("lib/video/" + c.names[i])), "bytes of " + c.sources[i]);
        }
        for (const std::string &name : c.existing) {
            if (!name.ends_with('/')) {
                EXPECT_EQ(scratch::get(dir / ("lib/video/" + name)), "someone else's");
            }
        }
        EXPECT_EQ(status["copied"], status["total"]);
    }
}

TEST(AddTask, GoneSourceStopsTheJobKeepingTheFilesBeforeIt) {
    scratch::Dir dir;
    background owner;
    scratch::put(dir / "clips/a.mp4", "aaaa");
    scratch::put(dir / "clips/b.xml", "bbbbbbbb");
    const std::vector<std::string> sources{dir / "clips/a.mp4", dir / "clips/gone.mp4",
                                           dir / "clips/b.xml"};
    const json status = waitDone(owner, startAdd(owner, sources, dir.path(), dir / "lib", {}));
    ASSERT_FALSE(status.is_null());
    EXPECT_THAT(status.value("error", ""), StartsWith("Error: "));
    EXPECT_THAT(status.value("error", ""), HasSubstr(dir / "clips/gone.mp4" + ": "));
    EXPECT_THAT(names(status), ElementsAre("a.mp4"));
    EXPECT_EQ(status["total"], 12);
    EXPECT_EQ(status["copied"], 4);
    EXPECT_THAT(listing(dir / "lib/video"), ElementsAre("a.mp4"));
    EXPECT_TRUE(listing(dir / "lib/xml-mirror").empty());
}

// A file the library's drive cannot store refuses the whole add, the files chosen with it too,
// before a byte is copied: the user chooses again rather than hunting for what came in.
TEST(AddTask, AFileTheDriveCannotStoreRefusesTheWholeAddBeforeCopying) {
    scratch::Dir dir;
    background owner;
    scratch::put(dir / "clips/Final.xml", "timeline");
    scratch::sized(dir / "clips/Final.mp4", std::int64_t{1} << 32);
    scratch::folder(dir / "lib");
    const namedFileSystem fat32("FAT32");
    const std::vector<std::string> sources{dir / "clips/Final.xml", dir / "clips/Final.mp4"};
    const json status = waitDone(owner, startAdd(owner, sources, dir / "lib", dir / "lib", {}));
    EXPECT_EQ(status.value("error", ""),
              "Error: Final.mp4 is 4 GB or larger, which the drive " +
                  volumes::driveOf(dir / "lib") +
                  " (FAT32) cannot store. Use a drive formatted as NTFS or exFAT.");
    EXPECT_TRUE(names(status).empty());
    EXPECT_EQ(status["copied"], 0);
    EXPECT_TRUE(listing(dir / "lib").empty());
}

TEST(AddTask, UncreatableFolderFailsTheJob) {
    scratch::Dir dir;
    background owner;
    scratch::put(dir / "clips/a.xml", "x");
    scratch::put(dir / "lib/xml-mirror", "a file where the folder belongs");
    const json status =
        waitDone(owner, startAdd(owner, {dir / "clips/a.xml"}, dir.path(), dir / "lib", {}));
    ASSERT_FALSE(status.is_null());
    EXPECT_THAT(status.value("error", ""), StartsWith("Error: "));
    EXPECT_TRUE(names(status).empty());
}

// Two adds of the same file into one folder run at once; without reserved names both would
// pick the same free names and write the same temporary file.
TEST(AddTask, ConcurrentAddsOfTheSameFileNeverShareANameOrReplaceAFile) {
    scratch::Dir dir;
    background owner;
    std::string data(10 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i % 251);
    }
    scratch::put(dir / "clips/Match.MP4", data);
    const std::vector<std::string> sources(3, dir / "clips/Match.MP4");
    const std::string first = startAdd(owner, sources, dir.path(), dir / "lib", {});
    const std::string second = startAdd(owner, sources, dir.path(), dir / "lib", {});

    // While it runs, a job never names a file whose bytes it has not counted yet.
    json status;
    do {
        status = jobStatus(owner, first, false).value();
        EXPECT_LE(names(status).size() * data.size(), status["copied"].get<std::size_t>());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!status["done"].get<bool>());

    std::vector<std::string> all = names(status);
    const json other = waitDone(owner, second);
    ASSERT_FALSE(other.is_null());
    EXPECT_FALSE(status.contains("error")) << status;
    EXPECT_FALSE(other.contains("error")) << other;
    std::ranges::copy(names(other), std::back_inserter(all));
    std::ranges::sort(all);
    const std::vector<std::string> expected{"Match 2.MP4", "Match 3.MP4", "Match 4.MP4",
                                            "Match 5.MP4", "Match 6.MP4", "Match.MP4"};
    EXPECT_EQ(all, expected);
    EXPECT_EQ(listing(dir / "lib/video"), expected);
    for (const std::string &name : expected) {
        EXPECT_TRUE(scratch::get(dir / ("lib/video/" + name)) == data) << name;
    }
}

// A temporary file of the name an add would take: another window's add writing it (held open,
// as a copy holds it) sends this add to the next free name and is left alone; one that nothing
// holds was left by an add that never finished, and gives the name back.
TEST(AddTask, AnotherCopysTemporaryFileSendsTheAddToTheNextNameALeftoverDoesNot) {
    struct Case {
        const char *name;
        bool held;
        std::vector<std::string> listing;
    };
    const Case cases[] = {
        {"held by another copy", true, {".Match.mp4.copying", "Match 2.mp4"}},
        {"left by a copy that never finished", false, {"Match.mp4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch::Dir dir;
        background owner;
        scratch::put(dir / "clips/Match.mp4", "ours");
        const std::string theirs = dir / "lib/video/.Match.mp4.copying";
        scratch::put(theirs, "theirs, half written");
        ownedHandle writing;
        if (c.held) {
            writing.reset(CreateFileW(scratch::native(theirs).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(writing);
        }
        const json status = waitDone(
            owner, startAdd(owner, {dir / "clips/Match.mp4"}, dir.path(), dir / "lib", {}));
        writing.reset();
        ASSERT_FALSE(status.is_null());
        EXPECT_FALSE(status.contains("error")) << status;
        const std::string stored = c.listing.back();
        EXPECT_THAT(names(status), ElementsAre(stored));
        EXPECT_EQ(scratch::get(dir / ("lib/video/" + stored)), "ours");
        EXPECT_EQ(listing(dir / "lib/video"), c.listing);
        if (c.held) {
            EXPECT_EQ(scratch::get(theirs), "theirs, half written");
        }
    }
}

class AddFilesOp : public ::testing::Test {
protected:
    AddFilesOp() {
        bridge.Root = dir / "lib";
        bridge.Work = &work;
        bridge.Ask = ask.get();
    }

    pageAnswer add(const pageRequest &request) {
        pageRequest call = request;
        call["op"] = "addFiles";
        return bridge.Handle(call);
    }

    scratch::Dir dir;
    std::unique_ptr<questions> ask = shellQuestions();
    Bridge bridge;
    background work;
};

TEST_F(AddFilesOp, AddsPickedVideosAndTimelinesIntoTheInbox) {
    scratch::put(dir / "clips/Match.MP4", "video");
    scratch::put(dir / "clips/Timeline.XML", "timeline");
    scratch::put(dir / "clips/clip.avi", "avi");
    scratch::put(dir / "clips/notes.txt", "notes");
    scratch::folder(dir / "lib");
    const PickList pick(dir / "clips/clip.avi" + ";" + dir / "clips/Match.MP4" + ";" +
                        dir / "clips/notes.txt" + ";" + dir / "clips/Timeline.XML");
    const pageAnswer id = add({{"inbox", "Games/2024"}});
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(id->is_string()) << *id;
    const pageAnswer status = bridge.Handle({{"op", "addStatus"}, {"id", *id}});
    ASSERT_TRUE(status) << status.error();
    const json final = waitDone(work, id->get<std::string>());
    ASSERT_FALSE(final.is_null());
    EXPECT_THAT(names(final), ElementsAre("Match.MP4", "Timeline.XML"));
    EXPECT_EQ(final["total"], 13);
    EXPECT_EQ(scratch::get(dir / "lib/Games/2024/video/Match.MP4"), "video");
    EXPECT_EQ(scratch::get(dir / "lib/Games/2024/xml-mirror/Timeline.XML"), "timeline");
    EXPECT_THAT(listing(dir / "lib/Games/2024"), ElementsAre("video", "xml-mirror"));
}

TEST_F(AddFilesOp, MissingInboxMeansTheLibraryItself) {
    scratch::put(dir / "a;b/Match.mp4", "video");
    scratch::folder(dir / "lib");
    std::string quoted = dir / "a;b/Match.mp4";
    quoted.insert(quoted.begin(), '"');
    quoted.push_back('"');
    const PickList pick(quoted);
    const pageAnswer id = add({{"inbox", 7}});
    ASSERT_TRUE(id) << id.error();
    const json final = waitDone(work, id->get<std::string>());
    ASSERT_FALSE(final.is_null());
    EXPECT_FALSE(final.contains("error")) << final;
    EXPECT_EQ(scratch::get(dir / "lib/video/Match.mp4"), "video");
}

// Whether the library goes before the op or while its task waits to make its folders, the add
// fails and the library stays gone.
TEST_F(AddFilesOp, ALibraryThatHasGoneIsNotMadeAgain) {
    const std::string gone = "The library is no longer there. It may have been moved or deleted "
                             "in another Reelkeep window.";
    scratch::put(dir / "clips/Match.mp4", "video");
    const PickList pick(dir / "clips/Match.mp4");
    EXPECT_EQ(add({{"inbox", "Games"}}), pageAnswer(std::unexpected("NotFoundError: " + gone)));
    const json status = waitDone(
        work, startAdd(work, {dir / "clips/Match.mp4"}, bridge.Root, bridge.Root + "\\Games", {}));
    ASSERT_FALSE(status.is_null());
    EXPECT_EQ(status.value("error", ""), "Error: " + gone);
    EXPECT_TRUE(names(status).empty());
    EXPECT_FALSE(scratch::exists(bridge.Root));
}

TEST_F(AddFilesOp, NothingAddablePickedAnswersNullAndTouchesNothing) {
    scratch::put(dir / "clips/clip.avi", "avi");
    scratch::folder(dir / "lib");
    const PickList pick(dir / "clips/clip.avi" + ";;" + dir / "clips/notes.txt");
    EXPECT_EQ(add({{"inbox", "Games"}}), json(nullptr));
    EXPECT_TRUE(listing(dir / "lib").empty());
}

TEST_F(AddFilesOp, InboxOutsideTheLibraryIsRefused) {
    scratch::put(dir / "clips/Match.mp4", "video");
    const PickList pick(dir / "clips/Match.mp4");
    EXPECT_EQ(add({{"inbox", "../elsewhere"}}),
              std::unexpected(std::string("SecurityError: outside the Reelkeep folder")));
    EXPECT_FALSE(scratch::exists(dir / "elsewhere"));
}

} // namespace
