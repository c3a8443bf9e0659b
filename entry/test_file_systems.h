// reelkeep-headless.exe's way for a test to give a drive the file system it stands in for:
// Wine calls every drive NTFS, so what only FAT32 refuses could not be seen otherwise.
// Reelkeep.exe has none of it.
#pragma once

// REELKEEP_TEST_FILE_SYSTEMS=Y:=FAT32;X:=exFAT names the file system of each drive listed; the
// others keep the name the system gives them. Not set: nothing changes.
void nameTestFileSystems();
