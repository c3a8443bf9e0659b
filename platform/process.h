// Child processes: a program started with its own command line, working folder and window
// settings, standard input from the null device, and its standard output and standard error each
// copied by a thread of their own into a writer; it inherits those three handles and no other. A
// program and everything it starts live in a job of their own, which terminate ends as a whole;
// this process ending leaves them running.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <windows.h>

#include "platform/error.h"
#include "platform/handle.h"

namespace process {

// Takes one chunk as the child wrote it and answers how many of its bytes were taken; fewer than
// the whole chunk ends the copying of that stream as a failure.
using streamWriter = std::function<std::size_t(std::string_view)>;

class childCommand {
public:
    std::string program;           // full path of the executable
    std::vector<std::string> args; // each reaches the program as one argument, unchanged
    std::string dir;               // working folder
    streamWriter stdoutWriter;
    streamWriter stderrWriter;
    STARTUPINFOW startup{}; // window settings; the standard handles are the launcher's
    DWORD creationFlags = 0;

    childCommand() = default;
    childCommand(const childCommand &) = delete;
    childCommand &operator=(const childCommand &) = delete;
    // Waits for the copying threads of a process that was started but never waited for.
    ~childCommand();

    // Starts the program with both writers attached; the error is the launcher's own text.
    sysResult<> start();

    // After a successful start: the exit code, answered only once the process has ended and both
    // streams have been delivered in full to their writers. An error when waiting or copying
    // failed.
    sysResult<DWORD> wait();

    // Ends a started process with code, and every process it started, theirs included.
    // Whether that worked is not reported: the processes may already have ended.
    void terminate(UINT code) const;

private:
    ownedHandle process_;
    ownedHandle job_; // holds the process and all it starts
    std::thread stdoutCopy_;
    std::thread stderrCopy_;
    std::optional<systemError> stdoutFailure_;
    std::optional<systemError> stderrFailure_;
};

} // namespace process
