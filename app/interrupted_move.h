// Start-up's part in a library move that a previous run never finished.
#pragma once

#include "platform/recycle.h"

#include <functional>
#include <string>

// Finishes or undoes the move the record beside the settings describes, unless a running move
// in another window holds it or the move is another start's (neither its library nor its target
// is this start's library: the saved one, or REELKEEP_HOME's), then drops the record; nothing
// without one. A move that had switched, or whose library is gone while its target holds it, is
// finished: the settings name the target, and a library it had copied is retired as the move
// would have. One whose library is still there is undone: its staging folder, found from the
// target and the move's token alone, goes when it holds nothing but the move's copy, and the
// copy it renamed into place goes to the Recycle Bin on the same proof. Nothing that is or
// holds the library, the saved one or the one about to open is ever taken away. A library out of
// reach keeps the record for a later start. The user is asked nothing. home is REELKEEP_HOME
// ("" when unset): a library it names is never saved. profile is the user's profile folder,
// under which lies the library a start opens when the settings name none. toBin is the Recycle
// Bin.
void settleInterruptedMove(const std::string &home, const std::string &profile,
                           const std::function<bool(const std::string &)> &toBin = recycle);
