#include "platform/volumes.h"

#include "support/named_file_system.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

namespace {

// A drive letter no volume is mapped to.
std::string freeDrive() {
    const DWORD mapped = GetLogicalDrives();
    for (int letter = 'M'; letter <= 'Y'; ++letter) {
        if (!(mapped & (1u << (letter - 'A')))) {
            return std::string(1, char(letter)) + ":";
        }
    }
    return {};
}

TEST(Volumes, AMappedDriveIsPresentAndAnUnmappedOneIsNot) {
    scratch::Dir dir;
    const std::string drive = std::string(paths::volumeName(dir.path()));
    EXPECT_EQ(volumes::driveOf(dir / "not yet made"), drive);
    EXPECT_EQ(volumes::rootOf(dir.path()), drive + "\\");
    EXPECT_EQ(volumes::driveOf(paths::verbatim(dir / "video")), drive);
    EXPECT_TRUE(volumes::present(dir.path()));
    EXPECT_FALSE(volumes::fileSystemName(dir.path()).empty());

    const std::string gone = freeDrive();
    ASSERT_FALSE(gone.empty());
    EXPECT_FALSE(volumes::present(gone + "\\Reelkeep"));
    EXPECT_EQ(volumes::driveOf(gone + "\\Reelkeep\\video"), gone);
    EXPECT_EQ(volumes::fileSystemName(gone + "\\Reelkeep"), "");
    EXPECT_EQ(volumes::driveOf("\\\\server\\share\\Reelkeep"), "\\\\server\\share");
}

TEST(Volumes, ANamedFileSystemStandsInForTheSystemsOwn) {
    scratch::Dir dir;
    const std::string own = volumes::fileSystemName(dir.path());
    {
        const namedFileSystem named("FAT32");
        EXPECT_EQ(volumes::fileSystemName(dir.path()), "FAT32");
    }
    EXPECT_EQ(volumes::fileSystemName(dir.path()), own);
}

} // namespace
