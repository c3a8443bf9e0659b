// Tests that end their program in the middle of a test, one chosen per run with --gtest_filter:
// the program is run by the check of scripts/wine-run, never as a test of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

TEST(EndsEarly, Passes) {}

TEST(EndsEarly, Fails) {
    FAIL() << "a failure the wrapper must pass on";
}

TEST(EndsEarly, WritesThroughNull) {
    // Both volatile: the compiler neither proves the pointer null nor drops the write.
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

TEST(EndsEarly, Aborts) {
    std::abort();
}

TEST(EndsEarly, ExitsProcess) {
    ExitProcess(0);
}
