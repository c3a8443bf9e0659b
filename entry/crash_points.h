// reelkeep-headless.exe's way for a test to end the program at any moment a crash or a power
// cut could, and to learn how many such moments an operation has. Reelkeep.exe has none of it.
#pragma once

// Watches the program's changes to the file system as the environment asks:
// REELKEEP_TEST_CRASH_AT=n ends the process at once, with no clean-up of any kind, just before
// its n-th change (counted from 1, from the start of the process); REELKEEP_TEST_CHANGES names a
// file that reportChanges writes the count into. Neither set: nothing is watched.
void watchCrashPoints();

// Writes the count of changes made so far into the file REELKEEP_TEST_CHANGES names, when set.
void reportChanges();
