// Every named error the ops give the page, in one place: the texts are the page's, so they
// stay as they are.
#pragma once

#include "ops/request.h"

namespace pageErrors {

// A request.
// %s: the op the request names.
inline constexpr pageError unknownOperation{"Error", "unknown operation %s"};
inline constexpr pageError badPath{"SecurityError", "bad path"};
inline constexpr pageError outsideLibrary{"SecurityError", "outside the Reelkeep folder"};
inline constexpr pageError noSuchJob{"NotFoundError", "no such job"};

// The file ops. %s: the entry's name.
inline constexpr pageError isAFile{"TypeMismatchError", "%s is a file"};
inline constexpr pageError isAFolder{"TypeMismatchError", "%s is a folder"};
inline constexpr pageError notFound{"NotFoundError", "%s not found"};
inline constexpr pageError folderNotFound{"NotFoundError", "folder not found"};
inline constexpr pageError badData{"Error", "bad data"};
inline constexpr pageError alreadyExists{"InvalidModificationError", "%s already exists"};
inline constexpr pageError notEmpty{"InvalidModificationError", "%s isn't empty"};
inline constexpr pageError removeLibrary{"SecurityError", "won't remove the Reelkeep folder"};
inline constexpr pageError writeLibrary{"SecurityError", "won't write over the Reelkeep folder"};

// The library: gone from under the program, or busy with other work.
inline constexpr pageError libraryGone{
    "NotFoundError", "The library is no longer there. It may have been moved or deleted in "
                     "another Reelkeep window."};
// %s: the drive, as "E:".
inline constexpr pageError driveGone{
    "Error", "The library's drive (%s) is not connected. Connect it and try again."};
inline constexpr pageError moving{
    "Error", "The library is being moved. Try again when the move has finished."};
inline constexpr pageError adding{
    "Error", "Files are still being added to the library. Try again when they are all in."};
inline constexpr pageError toolRunning{
    "Error",
    "A tool is still running in the library. Wait for it to end or stop it, then try again."};

// A copy into the library. %s: the file's name, the drive, the drive's file system.
inline constexpr pageError tooLargeForDrive{
    "Error", "%s is 4 GB or larger, which the drive %s (%s) cannot store. Use a drive formatted "
             "as NTFS or exFAT."};

// The library ops.
inline constexpr pageError notAvailable{"Error", "not available"};
inline constexpr pageError openElsewhere{
    "Error", "The library is open in another Reelkeep window. Close that window, then try again."};
// %s: why the place chosen for a move cannot take the library.
inline constexpr pageError moveRefused{"Error", "%s"};

// The tool ops.
inline constexpr pageError unknownTool{"SecurityError", "unknown tool"};
// %s: the refused argument as the page sent it.
inline constexpr pageError outsideArgument{"SecurityError", "%s is outside the Reelkeep folder"};
// %s: the executable's file name.
inline constexpr pageError toolMissing{"NotFoundError", "tools/bin/%s is missing"};

} // namespace pageErrors
