// reelkeep-headless.exe's way for a test to end the program at any moment a crash or a power
// cut could, and to learn how many such moments an operation has. Reelkeep.exe has none of it.
#pragma once

// Watches the program's changes to the file system as the environment asks:
// REELKEEP_TEST_CRASH_AT=n ends the process at once, with no clean-up of any kind, just before
// its n-th change (counted from 1, from the start of the process); with REELKEEP_TEST_POWER_CUT=1
// it first does what a power cut does to the data a write-back cache holds: every file's data
// written since its last flush becomes zeros of the same length, its name and size kept.
// REELKEEP_TEST_CHANGES names a file that reportChanges writes the count into.
// REELKEEP_TEST_EVENTS names a file that gets one line per event, tab-separated: "wrote" FILE,
// "flushed" FILE, "renamed" FROM TO, and "change" N UNFLUSHED (the n-th change is about to be
// made, with UNFLUSHED files holding data a power cut would lose). None set: nothing is watched.
void watchCrashPoints();

// The moment after the run's last change, just before it ends: the one more moment, numbered
// one past the count of changes, at which REELKEEP_TEST_CRASH_AT may end it.
void endOfRun();

// Writes the count of changes made so far into the file REELKEEP_TEST_CHANGES names, when set.
void reportChanges();
