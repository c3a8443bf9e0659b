// The program's start-up sequence, shared by Reelkeep.exe and reelkeep-headless.exe.
#pragma once

// Runs the whole program on the calling thread (the UI thread, already a single-threaded COM
// apartment) until the window is closed; always ends normally.
void startUp();
