// What users and managed machines set to point WebView2 programs at a runtime: the WEBVIEW2_*
// variables and the administrator's policies.
#pragma once

#include "host/webview2_registry.h"

#include <string>
#include <vector>

namespace webview2 {

// Where an administrator's policies for the runtime are: machine-wide, then per-user.
std::vector<registryRoot> policyRoots();

// The runtime's release channels, as bits of a set: the runtime itself, then the preview
// channels from the most stable on.
enum releaseChannel : unsigned {
    stableChannel = 1,
    betaChannel = 2,
    devChannel = 4,
    canaryChannel = 8,
    everyChannel = 15
};

// Each setting comes from its WEBVIEW2_* variable when that is set, else from policy: the first
// root that sets it, for this program's application user model id, its file name, or every
// program ("*", which never sets the data folder). Empty, false or every channel when nothing
// sets it.
struct runtimeOverrides {
    std::wstring browserFolder; // a fixed-version runtime's folder
    std::wstring dataFolder;
    std::wstring browserArguments; // policy's, to follow the program's own
    bool reverseChannels = false;  // look at preview channels first
    unsigned releaseChannels = everyChannel;
};

// For this process, under the application user model id it set for itself, if any.
runtimeOverrides readOverrides(const std::vector<registryRoot> &policies,
                               const std::wstring &exeName);
runtimeOverrides readOverrides(const std::vector<registryRoot> &policies,
                               const std::wstring &exeName, const std::wstring &appUserModelId);

} // namespace webview2
