// The two ops that choose or move the library folder; both are studio-only.
#pragma once

#include "ops/bridge.h"

// Asks for a folder and switches the library to it.
Answer chooseLibrary(Bridge &bridge);
// Asks for a place and moves the whole library there in a copy job.
Answer moveLibrary(Bridge &bridge);
