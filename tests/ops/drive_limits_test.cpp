/*
 * Runs a table of file system names and sizes against one scratch folder and checks which pairs
 * unstorableIn refuses, then checks the drive and message a refusal carries.
 */
#include "ops/drive_limits.h"

#include "platform/volumes.h"
#include "support/named_file_system.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

namespace {

// The cast must come before the shift: a plain int shifted by 32 bits is undefined.
constexpr std::int64_t fourGiB = std::int64_t{1} << 32;

TEST(UnstorableIn, OnlyFATRefusesAndOnlyFromFourGiB) {
    scratch::Dir dir;
    const struct {
        std::string fileSystem;
        std::int64_t size;
        bool refused;
    } cases[] = {
        {"FAT32", fourGiB - 1, false}, {"FAT32", fourGiB, true}, {"FAT32", 3 * fourGiB, true},
        {"FAT", fourGiB, true},        {"fat32", fourGiB, true}, {"exFAT", fourGiB, false},
        {"NTFS", 4 * fourGiB, false},  {"", fourGiB, false}, // a file system that cannot be read
    };
    for (const auto &c : cases) {
        // Has to be in force before unstorableIn is called, and ends with the loop pass so that
        // the next row starts afresh.
        const namedFileSystem named(c.fileSystem);
        const auto refused = unstorableIn(dir.path(), c.size);
        ASSERT_EQ(refused.has_value(), c.refused) << c.fileSystem << " " << c.size;
        if (refused) {
            EXPECT_EQ(refused->drive, volumes::driveOf(dir.path()));
            EXPECT_EQ(refused->message("Final.mp4"),
                      "Final.mp4 is 4 GB or larger, which the drive " + refused->drive + " (" +
                          c.fileSystem + ") cannot store. Use a drive formatted as NTFS or exFAT.");
        }
    }
}

} // namespace
