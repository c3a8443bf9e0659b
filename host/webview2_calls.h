// The page calls of bound functions as the WebView2 host receives them: which documents may
// call, the messages the page glue and the host exchange, and the order calls are answered in.
#pragma once

#include "host/bindings.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace webview2 {

// Whether the document at url is a file inside library (compared as paths, ignoring case).
bool fromLibrary(std::string_view url, std::string_view library);

// Whether a page's link to url may open in the user's default browser: only web addresses
// (http and https) may; any other scheme could start a program or open a file. The address goes
// to the shell as one argument.
bool opensInBrowser(std::string_view url);

// One call of a bound function as the page glue posts it. Ids start again in every document;
// the token, drawn by each document's glue, tells the document an answer belongs to.
struct pageCall {
    std::uint64_t id = 0;
    std::optional<std::string> token;
    std::string name;
    json args; // the argument array
};

// The start-up script that makes name a page function.
std::string glueScript(std::string_view name);

// The calls of bound functions waiting for their turn. The runtime's message handler only
// records a call: the runtime does not support a message loop (a dialog) inside its handlers.
// Each call then runs from the dispatch queue, one at a time in order of arrival, and its answer
// is posted through the queue after it returned, so answers arrive in call order. The next call
// is queued only once the one before has returned, behind whatever that one queued: a library
// switch a call asks for runs before any later call, as in the headless host.
class pageCalls {
public:
    using dispatchFn = std::function<void(std::function<void()>)>;
    // Posts a message to the page; false when it could not be posted.
    using postFn = std::function<bool(const std::string &message)>;
    // Tells whoever is debugging about an answer that was lost.
    using reportFn = std::function<void(const std::string &text)>;

    // Calls go to functions, which outlives this.
    pageCalls(const host::bindings &functions, dispatchFn dispatch, postFn post, reportFn report);

    // A message posted by the document at source; ignored unless that document lies inside
    // library. A call in the glue's shape is run later; any other message whose call id could
    // be read is answered with an error, so that no promise of the page waits forever.
    // The message is taken over, so that a large call's content is not copied.
    void receive(std::string_view source, std::string message, std::string_view library);

private:
    struct waitingCall {
        pageCall call;
        std::optional<std::string> refusal; // the error to answer instead of running it
    };

    void scheduleNext();
    void runNext();
    host::callReply answer(waitingCall &waiting) const;

    const host::bindings &functions_;
    dispatchFn dispatch_;
    postFn post_;
    reportFn report_;
    std::deque<waitingCall> waiting_;
    bool scheduled_ = false; // a call is queued or running
};

} // namespace webview2
