// The page functions a host has bound, and how one call of them is answered. Every host owns one
// and only carries messages: its engine's message is decoded once, with the bound on nesting
// (platform/jsonparse.h), and the call's name and argument array go to call() as they arrived.
#pragma once

#include "host/host.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace host {

// The outcome of one call: the promise resolves with the JSON text in payload, or rejects
// with the error text in payload.
struct callReply {
    bool ok = false;
    std::string payload;
};

class bindings {
public:
    void bind(const std::string &name, binding fn);

    // Answers one call of the function bound as name with args, the call's argument array:
    // exactly one argument, a JSON object or null (null arrives as an empty map); the value
    // encoded with object keys in ascending order and invalid UTF-8 replaced by U+FFFD. The
    // argument is moved to the function, not copied: a large write's content is held once.
    callReply call(std::string_view name, json args) const;

    // The answer to a call that arrived while the library before the one in use was: it was
    // meant for that one, so it is refused without running.
    static callReply overtakenBySwitch();

private:
    std::map<std::string, binding, std::less<>> bound_;
};

} // namespace host
