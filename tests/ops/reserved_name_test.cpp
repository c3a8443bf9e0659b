/*
 * Checks, on real folders, how a free target name is found and held: a name already held in the
 * shared heldNames, or taken on disk by the time of placing, is passed over for a numbered one.
 */
#include "ops/reserved_name.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

namespace {

TEST(ReservedName, HeldNamesAreNotChosenAgainUntilDropped) {
    scratch::Dir dir;
    const heldNames names;
    const std::string folder = dir / "video";
    {
        const reservedName first(names, folder, "Match", ".MP4");
        // Differs from the first only in letter case, so it counts as taken and gets number 2.
        const reservedName second(names, folder, "match", ".mp4");
        EXPECT_EQ(first.path(), dir / "video/Match.MP4");
        EXPECT_EQ(second.path(), dir / "video/match 2.mp4");
    }
    const reservedName again(names, folder, "Match", ".MP4");
    EXPECT_EQ(again.path(), dir / "video/Match.MP4");
}

TEST(ReservedName, PlacingNeverReplacesAFileThatTookTheNameMeanwhile) {
    scratch::Dir dir;
    reservedName name(heldNames(), dir / "video", "Match", ".MP4");
    scratch::put(dir / "video/Match.MP4", "someone else's");
    scratch::put(dir / "video/Match 2.MP4", "another one");
    scratch::put(dir / "video/.Match.MP4.copying", "ours");
    // Names 1 and 2 were taken after the reservation, so the move settles on 3 and path() follows.
    const auto placed = name.placeFrom(dir / "video/.Match.MP4.copying");
    ASSERT_TRUE(placed) << placed.error().text();
    EXPECT_EQ(name.path(), dir / "video/Match 3.MP4");
    EXPECT_EQ(scratch::get(dir / "video/Match 3.MP4"), "ours");
    EXPECT_EQ(scratch::get(dir / "video/Match.MP4"), "someone else's");
    EXPECT_EQ(scratch::get(dir / "video/Match 2.MP4"), "another one");
    EXPECT_FALSE(scratch::exists(dir / "video/.Match.MP4.copying"));
}

} // namespace
