// Start-up's part in a library move that a previous run never finished.
#pragma once

#include <string>

// Finishes or undoes the move the record beside the settings describes, unless a running move
// in another window holds it, then drops the record; nothing without one. A move that had
// switched, or whose library is gone while its target holds it, is finished: the settings name
// the target. One whose library is still there is undone: its staging folder goes, and so does
// the copy it renamed into place, when the target is that very folder. The user is asked
// nothing. home is REELKEEP_HOME ("" when unset): a library it names is never saved.
void settleInterruptedMove(const std::string &home);
