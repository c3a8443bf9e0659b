// Which Reelkeep windows have a library open, across processes: each instance keeps a named
// kernel object for the library in use, named by the folder's identity (volume serial number
// and file index), so that every spelling of its path, and the folder after a rename within its
// volume, comes to the same name. The system drops an instance's object when the instance ends,
// however it ends.
#pragma once

#include "platform/handle.h"

#include <string_view>

class libraryHold {
public:
    // Holds library, when its identity can be had; a library that is not there is not held.
    explicit libraryHold(std::string_view library);

    // How many instances hold library, this one included when it does.
    static int holders(std::string_view library);

private:
    ownedHandle mark_;
};
