/*
 * Checks which library claims can be held together: adds may overlap, while a move is granted only
 * when no other claim is held.
 */
#include "ops/work.h"

#include <gtest/gtest.h>

namespace {

TEST(LibraryWork, AMoveExcludesEverythingElseAndAddsOnlyAMove) {
    libraryClaims claims;
    {
        auto move = claims.move();
        ASSERT_TRUE(move);
        EXPECT_TRUE(claims.moving());
        EXPECT_FALSE(claims.move());
        EXPECT_FALSE(claims.add());
    }
    EXPECT_FALSE(claims.moving());
    {
        auto first = claims.add();
        auto second = claims.add();
        ASSERT_TRUE(first && second);
        EXPECT_FALSE(claims.move());
        // A claim handed on is released once, by its last holder.
        std::optional<libraryWork> handedOn(std::move(*first));
        // The claim moved to handedOn, so this reset releases nothing and the move below stays
        // refused.
        first.reset();
        second.reset();
        EXPECT_FALSE(claims.move());
    }
    EXPECT_TRUE(claims.move());
    EXPECT_FALSE(claims.moving());
}

} // namespace
