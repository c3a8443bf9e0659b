#include "ops/work.h"

#include <gtest/gtest.h>

namespace {

TEST(LibraryWork, AMoveExcludesEverythingElseAndAddsOnlyAMove) {
    {
        auto move = libraryWork::move();
        ASSERT_TRUE(move);
        EXPECT_TRUE(libraryWork::moving());
        EXPECT_FALSE(libraryWork::move());
        EXPECT_FALSE(libraryWork::add());
    }
    EXPECT_FALSE(libraryWork::moving());
    {
        auto first = libraryWork::add();
        auto second = libraryWork::add();
        ASSERT_TRUE(first && second);
        EXPECT_FALSE(libraryWork::move());
        // A claim handed on is released once, by its last holder.
        std::optional<libraryWork> handedOn(std::move(*first));
        first.reset();
        second.reset();
        EXPECT_FALSE(libraryWork::move());
    }
    EXPECT_TRUE(libraryWork::move());
    EXPECT_FALSE(libraryWork::moving());
}

} // namespace
