// What the stand-in browser runtime (fake_webview2_browser.cpp) exports for tests that load it
// into their own process, beside the creation export the host's loader looks up.
#pragma once

// Every call the stand-in received, one per line, in order.
using StandInLogFn = const char *(*)();
constexpr char standInLogExport[] = "standInLog";

// How often the host pumped messages while one of the stand-in's handlers was on the stack.
using StandInReentriesFn = int (*)();
constexpr char standInReentriesExport[] = "standInReentries";

// How many of the stand-in's objects are alive.
using StandInLiveFn = int (*)();
constexpr char standInLiveExport[] = "standInLive";

// Takes one line of the page's protocol, as if it came on standard input; it is acted on from
// the host's message loop.
using StandInSendFn = void (*)(const char *line);
constexpr char standInSendExport[] = "standInSend";

// Forgets the log.
using StandInResetFn = void (*)();
constexpr char standInResetExport[] = "standInReset";
