/*
 * Sends page requests as JSON through a Bridge to a real folder on disk, then checks both the
 * answer and what is left in that folder. The fixture makes a new library for each test, and its
 * helpers turn an answer into one line of text and a folder into a list of names. Expected errors
 * come in two shapes: named ones such as NotFoundError, compared whole or by prefix, and system
 * errors of the form "open path: reason", mostly compared up to the reason. The tests lean on file
 * names staying in the order readDir returns them.
 */
#include "ops/bridge.h"
#include "ops/file_ops.h"

#include "platform/base64.h"
#include "platform/volumes.h"
#include "support/named_file_system.h"
#include "support/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// A library folder named Reelkeep inside a scratch folder, so that anything written next to
// the library would show up beside it.
class FileOps : public ::testing::Test {
protected:
    // Must stay declared before bridge, whose initializer reads it: members are built in
    // declaration order.
    scratch::Dir scratch;
    Bridge bridge{{.Root = scratch / "Reelkeep"}};

    // The library folder has to exist before a request is sent; NoOpMakesALibraryThatHasGoneAgain
    // shows what happens otherwise.
    void SetUp() override { scratch::folder(bridge.Root); }

    // Write the relative part with backslashes when the result goes into an expected error,
    // because the messages show native paths: a request for "a/b" is reported as at("a\\b").
    std::string at(std::string_view relative) const { return paths::join({bridge.Root, relative}); }

    pageAnswer call(json fields) { return bridge.Handle(fields.get<pageRequest>()); }

    // "= value" or "! error", so one expectation covers both kinds of answer.
    std::string outcome(json fields) {
        // The value is dumped as JSON, so a success reads "= true" and a string would appear in
        // quotes, while error text is added as it is.
        const pageAnswer answer = call(std::move(fields));
        return answer ? "= " + answer->dump() : "! " + answer.error();
    }

    std::vector<std::string> besideLibrary() const { return names(scratch.path()); }
    std::vector<std::string> inLibrary(std::string_view folder = "") const {
        return names(at(folder));
    }

    // Keeps the order of readDir without sorting. ElementsAre compares position by position, so
    // expected names must be listed in byte order, capitals before small letters: "Reelkeep" comes
    // before "outside.xml".
    static std::vector<std::string> names(const std::string &folder) {
        const auto entries = fs::readDir(folder);
        std::vector<std::string> names;
        for (const fs::folderEntry &entry : entries.value()) {
            names.push_back(entry.name);
        }
        return names;
    }
};

// Base64 for the five bytes of "Hello"; the last "=" pads them to a full group of four characters.
const std::string hello = "SGVsbG8=";

} // namespace

// A missing path, from or to stands for the library folder itself. So copy with only "to" fails on
// opening the root as a source, while copy with only "from" is refused because the root would be
// the target.
TEST_F(FileOps, RequestsWithoutAPathNameTheLibraryFolder) {
    // Gives the list row an entry, and the copy and move rows a real source, so that their
    // refusals can come only from the missing target.
    scratch::put(at("a.xml"), "x");
    const std::string root = bridge.Root;
    const struct {
        json request;
        // A prefix is enough because system errors end in text that depends on the system and its
        // language.
        std::string expected; // a prefix of the outcome
    } cases[] = {
        {{{"op", "dir"}}, "= true"},
        {{{"op", "file"}}, "! TypeMismatchError: Reelkeep is a folder"},
        {{{"op", "list"}}, R"(= [["a.xml","file"]])"},
        {{{"op", "read"}}, "! open " + root + ": "},
        {{{"op", "write"}, {"base64", hello}}, "! SecurityError: won't write over the Reelkeep"},
        {{{"op", "stat"}}, R"(= {"kind":"directory","size":0})"},
        {{{"op", "copy"}, {"to", "b.xml"}}, "! open " + root + ": "},
        {{{"op", "copy"}, {"from", "a.xml"}}, "! SecurityError: won't write over the Reelkeep"},
        {{{"op", "move"}, {"from", "a.xml"}},
         "! InvalidModificationError: Reelkeep already exists"},
        {{{"op", "move"}, {"to", "inner"}}, "! rename " + root + " " + root + "\\inner: "},
        {{{"op", "remove"}}, "! SecurityError: won't remove the Reelkeep folder"},
        {{{"op", "remove"}, {"recursive", true}}, "! SecurityError: won't remove the Reelkeep"},
    };
    for (const auto &c : cases) {
        EXPECT_THAT(outcome(c.request), StartsWith(c.expected)) << c.request.dump();
    }
    // Checked after all the rows: a temporary file for the root itself would land beside the
    // library, not in it.
    EXPECT_THAT(besideLibrary(), ElementsAre("Reelkeep"));
    EXPECT_THAT(inLibrary(), ElementsAre("a.xml"));
}

TEST_F(FileOps, WriteAndReadRoundTripEveryByteValue) {
    const std::string bytes = scratch::allBytes();
    // Written with a forward slash and read back below with a backslash, so both separators must
    // lead to the same file. The name also carries a space and a letter outside ASCII.
    const json write = {
        {"op", "write"}, {"path", "Spiele/Ü clip.bin"}, {"base64", base64::encode(bytes)}};
    // Needed first, because write does not make missing folders.
    scratch::folder(at("Spiele"));
    ASSERT_EQ(outcome(write), "= true");
    EXPECT_EQ(scratch::get(at("Spiele\\Ü clip.bin")), bytes);
    EXPECT_THAT(inLibrary("Spiele"), ElementsAre("Ü clip.bin"));
    const pageAnswer read = call({{"op", "read"}, {"path", "Spiele\\Ü clip.bin"}});
    // Stops here on failure, since the next line reads the value out of the answer.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->get<std::string>(), base64::encode(bytes));
}

TEST_F(FileOps, WriteStoresDecodedContentAndReplacesTheOld) {
    const struct {
        json base64;
        std::string stored;
    } cases[] = {
        {hello, "Hello"}, {"SGVs\r\nbG8=", "Hello"}, {nullptr, ""}, {42, ""}, {"", ""},
    };
    for (const auto &c : cases) {
        // The old content is 25 bytes and "Hello" is 5, so writing over it without cutting the
        // file short would leave 20 old bytes and fail the comparison.
        scratch::put(at("final.xml"), "an old and longer content");
        json request = {{"op", "write"}, {"path", "final.xml"}};
        // A null row leaves the field out of the request altogether, and the write must still
        // answer true.
        if (!c.base64.is_null()) {
            request["base64"] = c.base64;
        }
        EXPECT_EQ(outcome(request), "= true") << c.base64;
        EXPECT_EQ(scratch::get(at("final.xml")), c.stored) << c.base64;
        EXPECT_THAT(inLibrary(), ElementsAre("final.xml")) << "no temporary file is left";
    }
}

// The texts fail in different ways: padding left off, a character outside the alphabet, one "="
// too many, padding at the front, and a space inside. The space is an error although a line break
// within the data is accepted by the test above.
TEST_F(FileOps, BadBase64TouchesNothing) {
    scratch::put(at("final.xml"), "old");
    for (const char *text : {"SGVsbG8", "SGVsbG8$", "SGVsbG8==", "=SGVsbG8", "SGVsb G8="}) {
        EXPECT_EQ(outcome({{"op", "write"}, {"path", "final.xml"}, {"base64", text}}),
                  "! Error: bad data")
            << text;
        // The same text goes to a name that does not exist yet. Together with the folder listing
        // below, this shows that a bad text creates neither the target nor a temporary file.
        EXPECT_EQ(outcome({{"op", "write"}, {"path", "new.xml"}, {"base64", text}}),
                  "! Error: bad data")
            << text;
    }
    EXPECT_EQ(scratch::get(at("final.xml")), "old");
    EXPECT_THAT(inLibrary(), ElementsAre("final.xml"));
}

// Content goes first to a temporary file in the target's own folder, named with a leading dot and
// ".writing": notes/x.xml becomes notes\.x.xml.writing. With the folder missing, opening that file
// is the step that fails, so its path is the one reported.
TEST_F(FileOps, WriteIntoAMissingFolderNamesTheTemporaryFileAndMakesNoFolder) {
    EXPECT_THAT(outcome({{"op", "write"}, {"path", "notes/x.xml"}, {"base64", hello}}),
                StartsWith("! open " + at("notes\\.x.xml.writing") + ": "));
    EXPECT_TRUE(inLibrary().empty());
}

// The final rename cannot replace a folder: the target stays as it was and the complete
// temporary file is left for inspection.
TEST_F(FileOps, AFailedRenameNeverTouchesTheTarget) {
    // Here clip.xml is a folder, made as the parent of inner.xml, which is what the rename cannot
    // replace.
    scratch::put(at("clip.xml\\inner.xml"), "kept");
    scratch::put(at("source.xml"), "copied");
    // Write and copy use different endings, so the two leftovers can be checked side by side.
    const std::string writing = at(".clip.xml.writing");
    const std::string copying = at(".clip.xml.copying");
    EXPECT_THAT(outcome({{"op", "write"}, {"path", "clip.xml"}, {"base64", hello}}),
                StartsWith("! rename " + writing + " " + at("clip.xml") + ": "));
    // Holding all of "Hello" shows that the content was complete before the rename was tried.
    EXPECT_EQ(scratch::get(writing), "Hello");
    EXPECT_THAT(outcome({{"op", "copy"}, {"from", "source.xml"}, {"to", "clip.xml"}}),
                StartsWith("! rename " + copying + " " + at("clip.xml") + ": "));
    EXPECT_EQ(scratch::get(copying), "copied");
    EXPECT_EQ(scratch::get(at("clip.xml\\inner.xml")), "kept");
}

// Order follows the bytes of the names: "." is 0x2E, "B" 0x42, "G" 0x47, "a" 0x61, "v" 0x76, and
// "Ä" starts with 0xC3 and so comes last. An order that ignored case would put a.xml before B.xml.
// Files and folders are mixed, and hidden names and leftover temporary files are listed too.
TEST_F(FileOps, ListSortsByUtf8BytesAndReportsKinds) {
    for (const char *name : {"a.xml", "Ä.xml", "B.xml", ".hidden", ".x.xml.writing"}) {
        scratch::put(at(name), "");
    }
    scratch::folder(at("video"));
    scratch::folder(at("Games"));
    EXPECT_EQ(call({{"op", "list"}, {"path", "/"}}),
              json::parse(R"([[".hidden","file"],[".x.xml.writing","file"],["B.xml","file"],
                              ["Games","directory"],["a.xml","file"],["video","directory"],
                              ["Ä.xml","file"]])"));
    // An empty folder answers with an empty array, not with null or an error.
    EXPECT_EQ(call({{"op", "list"}, {"path", "video"}}), json::array());
}

// The message carries only the last part of the path, so no/such/clip.xml gives the same text as
// clip.xml even though its folders are missing too. List is the exception: it says "folder not
// found" without a name, also when the path is a file.
TEST_F(FileOps, NotFoundErrorsNameTheFile) {
    scratch::put(at("file.xml"), "x");
    const struct {
        json request;
        std::string expected;
    } cases[] = {
        {{{"op", "read"}, {"path", "clip.xml"}}, "! NotFoundError: clip.xml not found"},
        {{{"op", "read"}, {"path", "no/such/clip.xml"}}, "! NotFoundError: clip.xml not found"},
        {{{"op", "read"}, {"path", "100%.xml"}}, "! NotFoundError: 100%.xml not found"},
        {{{"op", "stat"}, {"path", "clip.xml"}}, "! NotFoundError: clip.xml not found"},
        {{{"op", "dir"}, {"path", "games"}}, "! NotFoundError: games not found"},
        {{{"op", "file"}, {"path", "clip.xml"}}, "! NotFoundError: clip.xml not found"},
        {{{"op", "remove"}, {"path", "clip.xml"}}, "! NotFoundError: clip.xml not found"},
        {{{"op", "list"}, {"path", "games"}}, "! NotFoundError: folder not found"},
        {{{"op", "list"}, {"path", "file.xml"}}, "! NotFoundError: folder not found"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(c.request), c.expected) << c.request.dump();
    }
    // A dir or file request without create must only look, so nothing new may appear.
    EXPECT_THAT(inLibrary(), ElementsAre("file.xml"));
}

// The folder exists, so this must not turn into a NotFoundError; the failed open is reported with
// its full path.
TEST_F(FileOps, ReadOfAFolderPassesTheSystemErrorThrough) {
    scratch::folder(at("games"));
    EXPECT_THAT(outcome({{"op", "read"}, {"path", "games"}}),
                StartsWith("! open " + at("games") + ": "));
}

TEST_F(FileOps, StatReportsKindAndSize) {
    scratch::put(at("clip.xml"), "12345");
    scratch::folder(at("games"));
    EXPECT_EQ(outcome({{"op", "stat"}, {"path", "clip.xml"}}), R"(= {"kind":"file","size":5})");
    EXPECT_EQ(outcome({{"op", "stat"}, {"path", "games"}}), R"(= {"kind":"directory","size":0})");
}

TEST_F(FileOps, DirMakesOneLevel) {
    scratch::put(at("clip.xml"), "x");
    // The reason can be compared in full here, because systemMessage supplies the text for the
    // same error code.
    EXPECT_EQ(outcome({{"op", "dir"}, {"path", "a/b"}, {"create", true}}),
              "! mkdir " + at("a\\b") + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
    // Only the JSON value true switches creation on; the string "yes" counts as not asked for, so
    // this becomes a plain lookup that fails.
    EXPECT_EQ(outcome({{"op", "dir"}, {"path", "a"}, {"create", "yes"}}),
              "! NotFoundError: a not found");
    EXPECT_EQ(outcome({{"op", "dir"}, {"path", "a"}, {"create", true}}), "= true");
    // Works now that "a" exists: the same request failed at the start of the test for want of a
    // parent.
    EXPECT_EQ(outcome({{"op", "dir"}, {"path", "a/b"}, {"create", true}}), "= true");
    EXPECT_EQ(outcome({{"op", "dir"}, {"path", "a/b"}}), "= true");
    EXPECT_EQ(outcome({{"op", "dir"}, {"path", "clip.xml"}, {"create", true}}),
              "! TypeMismatchError: clip.xml is a file");
    EXPECT_TRUE(fs::stat(at("a\\b")).value().dir);
}

// With create set, an existing file is a success and keeps its content, so the request can be
// repeated without loss. A folder of that name is a type mismatch, and a missing parent surfaces
// as a failed open, since no folder is made on the way.
TEST_F(FileOps, FileMakesAnEmptyFileAndLeavesAnExistingOneAlone) {
    scratch::put(at("clip.xml"), "content");
    scratch::folder(at("games"));
    EXPECT_EQ(outcome({{"op", "file"}, {"path", "clip.xml"}, {"create", true}}), "= true");
    EXPECT_EQ(scratch::get(at("clip.xml")), "content");
    EXPECT_EQ(outcome({{"op", "file"}, {"path", "new.xml"}, {"create", true}}), "= true");
    EXPECT_EQ(fs::stat(at("new.xml")).value().size, 0);
    EXPECT_EQ(outcome({{"op", "file"}, {"path", "games"}, {"create", true}}),
              "! TypeMismatchError: games is a folder");
    EXPECT_THAT(outcome({{"op", "file"}, {"path", "nope/new.xml"}, {"create", true}}),
                StartsWith("! open " + at("nope\\new.xml") + ": "));
}

TEST_F(FileOps, CopyReplacesTheTargetAndLeavesNoTemporaryFile) {
    const std::string bytes = scratch::allBytes();
    scratch::put(at("source.bin"), bytes);
    scratch::put(at("target.bin"), "old");
    EXPECT_EQ(outcome({{"op", "copy"}, {"from", "source.bin"}, {"to", "target.bin"}}), "= true");
    EXPECT_EQ(outcome({{"op", "copy"}, {"from", "source.bin"}, {"to", "fresh.bin"}}), "= true");
    // Copying a file onto itself must keep its bytes. Opening the target for writing directly
    // would empty the source before it was read.
    EXPECT_EQ(outcome({{"op", "copy"}, {"from", "source.bin"}, {"to", "source.bin"}}), "= true");
    EXPECT_EQ(scratch::get(at("target.bin")), bytes);
    EXPECT_EQ(scratch::get(at("fresh.bin")), bytes);
    EXPECT_EQ(scratch::get(at("source.bin")), bytes);
    EXPECT_THAT(inLibrary(), ElementsAre("fresh.bin", "source.bin", "target.bin"));
}

// Each request fails at an open: the source is a folder, the source is missing, or the target's
// folder is missing. In the last case the source is fine and the path reported is that of the
// temporary file. A missing source gives the system's open error here, not the NotFoundError that
// read gives.
TEST_F(FileOps, AFailedCopyLeavesNothingBehind) {
    scratch::folder(at("games"));
    scratch::put(at("clip.xml"), "x");
    EXPECT_THAT(outcome({{"op", "copy"}, {"from", "games"}, {"to", "copy"}}),
                StartsWith("! open " + at("games") + ": "));
    EXPECT_THAT(outcome({{"op", "copy"}, {"from", "missing.xml"}, {"to", "copy"}}),
                StartsWith("! open " + at("missing.xml") + ": "));
    EXPECT_THAT(outcome({{"op", "copy"}, {"from", "clip.xml"}, {"to", "nope/copy"}}),
                StartsWith("! open " + at("nope\\.copy.copying") + ": "));
    EXPECT_THAT(inLibrary(), ElementsAre("clip.xml", "games"));
}

TEST_F(FileOps, CopyRefusesAFileItsDriveCannotStoreBeforeCopyingAByte) {
    // Exactly 4294967296 bytes, the smallest size that is refused; one byte less would be let
    // through.
    scratch::sized(at("Final.mp4"), std::int64_t{1} << 32);
    scratch::folder(at("games"));
    // Set after the files are in place and kept until the test ends, so the copy below sees the
    // drive as FAT32. The refusal names the source, Final.mp4, and not the new name Copy.mp4.
    const namedFileSystem fat32("FAT32");
    EXPECT_EQ(outcome({{"op", "copy"}, {"from", "Final.mp4"}, {"to", "games/Copy.mp4"}}),
              "! Error: Final.mp4 is 4 GB or larger, which the drive " +
                  volumes::driveOf(bridge.Root) +
                  " (FAT32) cannot store. Use a drive formatted as NTFS or exFAT.");
    EXPECT_TRUE(inLibrary("games").empty());
}

// An empty folder squatting on the temporary name makes the copy fail; the temporary name is
// cleared all the same.
TEST_F(FileOps, AFailedCopyDeletesItsTemporaryName) {
    // The source is sound, so the failure can come only from the occupied temporary name. This
    // cleanup differs from a failed final rename, after which the complete temporary file stays.
    scratch::put(at("clip.xml"), "x");
    scratch::folder(at(".copy.xml.copying"));
    EXPECT_THAT(outcome({{"op", "copy"}, {"from", "clip.xml"}, {"to", "copy.xml"}}),
                StartsWith("! open " + at(".copy.xml.copying") + ": "));
    EXPECT_THAT(inLibrary(), ElementsAre("clip.xml"));
}

// The target is the full new path, not a folder to move into: moving a.xml to "games" is refused
// because games exists, while "games/a.xml" works.
TEST_F(FileOps, MoveRenamesButNeverOntoAnExistingTarget) {
    scratch::put(at("a.xml"), "a");
    scratch::put(at("b.xml"), "b");
    scratch::put(at("games\\clip.xml"), "c");
    EXPECT_EQ(outcome({{"op", "move"}, {"from", "a.xml"}, {"to", "b.xml"}}),
              "! InvalidModificationError: b.xml already exists");
    EXPECT_EQ(outcome({{"op", "move"}, {"from", "a.xml"}, {"to", "games"}}),
              "! InvalidModificationError: games already exists");
    EXPECT_EQ(scratch::get(at("a.xml")), "a");
    EXPECT_EQ(scratch::get(at("b.xml")), "b");
    EXPECT_EQ(outcome({{"op", "move"}, {"from", "a.xml"}, {"to", "games/a.xml"}}), "= true");
    // A folder moves with its content, including the a.xml that the line before put there.
    EXPECT_EQ(outcome({{"op", "move"}, {"from", "games"}, {"to", "Spiele"}}), "= true");
    EXPECT_EQ(scratch::get(at("Spiele\\a.xml")), "a");
    // Move does not turn a missing source into a NotFoundError; the rename error comes through
    // with both paths.
    EXPECT_THAT(outcome({{"op", "move"}, {"from", "gone.xml"}, {"to", "c.xml"}}),
                StartsWith("! rename " + at("gone.xml") + " " + at("c.xml") + ": "));
    EXPECT_THAT(outcome({{"op", "move"}, {"from", "b.xml"}, {"to", "nope/b.xml"}}),
                StartsWith("! rename "));
    EXPECT_THAT(inLibrary(), ElementsAre("Spiele", "b.xml"));
}

// A new letter case names the entry being renamed, not another one. Wine's rename keeps the
// old spelling (it finds the entry under the new one); Windows writes the new one. Either way
// the entry stays, whole. Two entries whose names differ only in case are a test of their own
// (e2e), as only the Linux side can make them.
TEST_F(FileOps, MoveChangesTheLetterCaseOfAName) {
    // The checks below use a spelling in small letters, which finds the entry whichever case the
    // rename left, and count the entries instead of comparing their names.
    scratch::put(at("Case.xml"), "case");
    scratch::put(at("Games\\clip.xml"), "clip");
    EXPECT_EQ(outcome({{"op", "move"}, {"from", "Case.xml"}, {"to", "CASE.xml"}}), "= true");
    EXPECT_EQ(outcome({{"op", "move"}, {"from", "Games"}, {"to", "games"}}), "= true");
    EXPECT_EQ(scratch::get(at("case.xml")), "case");
    EXPECT_EQ(scratch::get(at("games\\clip.xml")), "clip");
    EXPECT_EQ(inLibrary().size(), 2u);
}

// A hidden file still counts as content, so the folder is refused unless recursive is set. As with
// create, only the JSON value true counts, and the string "true" is refused like a missing flag.
TEST_F(FileOps, RemoveOfAFolderHoldingOnlyAHiddenFile) {
    scratch::put(at("games\\.DS_Store"), "x");
    scratch::setAttributes(at("games\\.DS_Store"), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "games"}}),
              "! InvalidModificationError: games isn't empty");
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "games"}, {"recursive", "true"}}),
              "! InvalidModificationError: games isn't empty");
    EXPECT_TRUE(scratch::exists(at("games\\.DS_Store")));
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "games"}, {"recursive", true}}), "= true");
    EXPECT_TRUE(inLibrary().empty());
}

// A file and an empty folder go without recursive; the nested tree is removed with it in one
// request.
TEST_F(FileOps, RemoveDeletesFilesEmptyFoldersAndTrees) {
    scratch::put(at("clip.xml"), "x");
    scratch::folder(at("empty"));
    scratch::put(at("tree\\a\\b\\c.xml"), "x");
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "clip.xml"}}), "= true");
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "empty"}}), "= true");
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "tree"}, {"recursive", true}}), "= true");
    EXPECT_TRUE(inLibrary().empty());
}

// The paths are compared with the library after they are resolved, and without regard to case:
// "../reelkeep" leaves the folder and comes back to it. In "a/.." the folder a does not exist, so
// the path has to be resolved as text. Even recursive does not lift the refusal.
TEST_F(FileOps, RemoveRefusesTheLibraryUnderAnyLetterCase) {
    for (const char *path : {"", ".", "../reelkeep", "../REELKEEP/", "a/.."}) {
        EXPECT_EQ(outcome({{"op", "remove"}, {"path", path}, {"recursive", true}}),
                  "! SecurityError: won't remove the Reelkeep folder")
            << path;
    }
    EXPECT_TRUE(scratch::exists(bridge.Root));
}

TEST_F(FileOps, PathsOutsideTheLibraryAreRefusedBeforeAnythingIsTouched) {
    // The file really exists, so a refusal cannot be mistaken for a source that was not found.
    scratch::put(scratch / "outside.xml", "keep");
    const std::string outside = "! SecurityError: outside the Reelkeep folder";
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "../outside.xml"}}), outside);
    EXPECT_EQ(outcome({{"op", "write"}, {"path", "../x.xml"}, {"base64", hello}}), outside);
    EXPECT_EQ(outcome({{"op", "copy"}, {"from", "../outside.xml"}, {"to", "x.xml"}}), outside);
    EXPECT_EQ(outcome({{"op", "move"}, {"from", "../outside.xml"}, {"to", "x.xml"}}), outside);
    EXPECT_THAT(besideLibrary(), ElementsAre("Reelkeep", "outside.xml"));
    EXPECT_TRUE(inLibrary().empty());
}

// Wine cannot delete a Linux link as a link (its calls act on the target), so there the
// removal of a link whose target holds files fails; on Windows the link goes. Either way the
// target and everything in it stay.
TEST_F(FileOps, RemovingALinkNeverTouchesWhatItNames) {
    if (!scratch::underWine()) {
        GTEST_SKIP() << "the link is made from the Linux side";
    }
    scratch::put(scratch / "outside\\keep.xml", "keep");
    scratch::put(at("games\\clip.xml"), "x");
    // One link lies inside a folder and the other directly in the library, so removal meets a link
    // both while walking a tree and as the path it was given.
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(at("games\\link"), scratch / "outside"));
    ASSERT_NO_FATAL_FAILURE(scratch::symlink(at("top"), scratch / "outside"));
    // Without recursive, the link is judged by the folder it points to, which holds keep.xml, and
    // so counts as not empty.
    EXPECT_EQ(outcome({{"op", "remove"}, {"path", "top"}}),
              "! InvalidModificationError: top isn't empty");
    for (const char *path : {"top", "games"}) {
        const std::string removed =
            outcome({{"op", "remove"}, {"path", path}, {"recursive", true}});
        // Both results are accepted. The prefix for "games" also matches an error that names
        // games\link, the entry further down that could not be removed.
        if (removed != "= true") {
            EXPECT_THAT(removed, StartsWith("! remove " + at(path)));
        }
        EXPECT_EQ(scratch::get(scratch / "outside\\keep.xml"), "keep") << path;
    }
    // A link that cannot be removed must not keep the ordinary files beside it from being deleted.
    EXPECT_FALSE(scratch::exists(at("games\\clip.xml")));
    // Both links are taken away from the Linux side, where a link can be deleted without acting on
    // its target.
    scratch::unlinkUnix(at("games\\link"));
    scratch::unlinkUnix(at("top"));
}

// Another window moved or deleted the library: nothing the page asks for makes its folder again,
// where the user would never look for what went into it.
TEST_F(FileOps, NoOpMakesALibraryThatHasGoneAgain) {
    // Removes the folder that SetUp made, while bridge keeps its path as the root.
    ASSERT_TRUE(fs::removeAll(bridge.Root));
    const std::string gone =
        "! NotFoundError: The library is no longer there. It may have been moved or deleted in "
        "another Reelkeep window.";
    // The check for the library comes before the other checks: a.xml does not exist, yet copy and
    // move report the missing library and not a failed open or rename. The dir and file requests
    // without a path name the library itself, so create would otherwise be a direct way to bring
    // it back.
    const json requests[] = {
        {{"op", "write"}, {"path", "a.xml"}, {"base64", hello}},
        {{"op", "write"}, {"path", "games/a.xml"}, {"base64", hello}},
        {{"op", "dir"}, {"create", true}},
        {{"op", "dir"}, {"path", "games"}, {"create", true}},
        {{"op", "file"}, {"create", true}},
        {{"op", "file"}, {"path", "a.xml"}, {"create", true}},
        {{"op", "copy"}, {"from", "a.xml"}, {"to", "b.xml"}},
        {{"op", "move"}, {"from", "a.xml"}, {"to", "b.xml"}},
    };
    for (const json &request : requests) {
        EXPECT_EQ(outcome(request), gone) << request.dump();
    }
    // Neither the library folder nor a temporary file may have appeared in the scratch folder.
    EXPECT_TRUE(besideLibrary().empty());
}
