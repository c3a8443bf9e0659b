// The record a library move keeps beside the settings while it runs, so that the next start can
// tell where a move that never finished (a crash, the process killed, a power cut) left the
// library, and finish or undo it: a move changes the library and its place on its own thread,
// and the settings follow only in the switch step, later, on the UI thread.
#pragma once

#include "platform/error.h"
#include "platform/handle.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// How far a move may have gone: each step is recorded before it is taken.
enum class moveStep {
    started,         // the folder that will hold the target may have been made
    renamingLibrary, // the library may have been renamed to the target
    staging,         // the staging folder may exist, partly filled
    renamingStaging, // the staging folder may have been renamed to the target
    switched,        // the program uses the target, and the settings name it
    retiring,        // as switched, the target being a copy: the library may be being retired
};

struct moveRecord {
    std::string from; // the library being moved
    std::string to;   // the target
    moveStep step = moveStep::started;
    // The move's own mark (moveToken): it names the staging folder and a file the move writes
    // into it, so that a start finds the move's copy from the target alone and knows it for
    // the move's own wherever a rename took it.
    std::string token{};

    bool operator==(const moveRecord &) const = default;
};

// A mark no other move has: the process is unique among those running, and the time among
// the moves of one process.
std::string moveToken();

// Where a copying move to target with token makes its copy before renaming it into place.
std::string stagingFolder(std::string_view target, std::string_view token);

// The file the move with token writes into its staging folder first, and its name: it goes
// wherever the folder goes, and no folder the user made holds it.
std::string tokenFile(std::string_view copy, std::string_view token);
std::string tokenName(std::string_view token);

// <AppData>\Reelkeep Desktop\move.json, beside the settings; "" when AppData is unset or empty.
std::string moveRecordFile();

// Writes the record whole over the file, through a temporary file and a rename, its data on the
// disk before it answers, creating the folder; a reader finds the old record or the new one.
sysResult<> writeMoveRecord(const moveRecord &record);

// The record, when there is one that decodes and whose token is one moveToken could make.
std::optional<moveRecord> readMoveRecord();

// Removes the record, and what an unfinished write of it left: the move it describes has
// ended, one way or the other.
void dropMoveRecord();

// Held, across processes, by the window whose move the record describes for as long as the
// move runs, so that another window's start-up never takes a running move for an interrupted
// one. The system lets go of it when the process ends, however it ends.
class moveRecordHold {
public:
    // The hold, when no running move in any window has it: one move at a time per record.
    static std::optional<moveRecordHold> take();

    // Whether a running move in some window holds it.
    static bool held();

private:
    explicit moveRecordHold(ownedHandle mark) : mark_(std::move(mark)) {}
    ownedHandle mark_;
};
