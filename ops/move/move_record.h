// The record a library move keeps beside the settings while it runs, so that the next start can
// tell where a move that never finished (a crash, the process killed, a power cut) left the
// library, and finish or undo it: a move changes the library and its place on its own thread,
// and the settings follow only in the switch step, later, on the UI thread.
#pragma once

#include "platform/error.h"
#include "platform/handle.h"

#include <optional>
#include <string>

// How far a move may have gone: each step is recorded before it is taken.
enum class moveStep {
    started,         // the folder that will hold the target may have been made
    renamingLibrary, // the library may have been renamed to the target
    staging,         // the staging folder may exist, partly filled
    renamingStaging, // the staging folder may have been renamed to the target
    switched,        // the program uses the target, and the settings name it
};

struct moveRecord {
    std::string from;    // the library being moved
    std::string to;      // the target
    std::string staging; // the staging folder beside the target
    moveStep step = moveStep::started;
    // renamingStaging: the identity (fs::identity) of the staging folder, which a rename keeps,
    // so that only the move's own copy is ever taken for it at the target.
    std::string copy{};

    bool operator==(const moveRecord &) const = default;
};

// <AppData>\Reelkeep Desktop\move.json, beside the settings; "" when AppData is unset or empty.
std::string moveRecordFile();

// Writes the record whole over the file, through a temporary file and a rename, its data on the
// disk before it answers, creating the folder; a reader finds the old record or the new one.
sysResult<> writeMoveRecord(const moveRecord &record);

// The record, when there is one that decodes.
std::optional<moveRecord> readMoveRecord();

// Removes the record, and what an unfinished write of it left: the move it describes has
// ended, one way or the other.
void dropMoveRecord();

// Held, across processes, by the window whose move the record describes for as long as the
// move runs, so that another window's start-up never takes a running move for an interrupted
// one. The system lets go of it when the process ends, however it ends.
class moveRecordHold {
public:
    moveRecordHold();

    // Whether a running move in some window holds it.
    static bool held();

private:
    ownedHandle mark_;
};
