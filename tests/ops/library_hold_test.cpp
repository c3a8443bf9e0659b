#include "ops/library_hold.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

namespace {

// Holds are counted by the folder, whatever spelling of its path each instance uses, and go
// when their holder does.
TEST(LibraryHold, CountsTheHoldersOfOneFolderUnderAnySpelling) {
    scratch::Dir dir;
    scratch::folder(dir / "Reelkeep");
    scratch::folder(dir / "Other");
    const std::string library = dir / "Reelkeep";
    EXPECT_EQ(libraryHold::holders(library), 0);
    const libraryHold first(library);
    EXPECT_EQ(libraryHold::holders(library), 1);
    {
        const libraryHold second(dir / "Other\\..\\Reelkeep\\");
        EXPECT_EQ(libraryHold::holders(library), 2);
        EXPECT_EQ(libraryHold::holders(dir / "Other"), 0);
    }
    EXPECT_EQ(libraryHold::holders(library), 1);
}

TEST(LibraryHold, AFolderThatIsNotThereIsHeldByNoOne) {
    scratch::Dir dir;
    const libraryHold hold(dir / "gone");
    EXPECT_EQ(libraryHold::holders(dir / "gone"), 0);
}

} // namespace
