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
#include <vector>

namespace webview2 {

// The library the page's documents belong to. Only its documents may call, read the clipboard
// without asking and be navigated to; a document of a library left behind never again, even
// where its folder lies inside the library in use.
class libraryInUse {
public:
    explicit libraryInUse(std::string folder);

    // The library in use is folder from now on.
    void use(std::string folder);
    // How many switches were made so far: a call is answered only for the library in use
    // when it arrived.
    std::uint64_t switches() const { return switches_; }

    // Whether the document at url belongs to the library in use: a file inside it both as
    // written and as Windows opens it (the check the page's own paths pass), and inside no
    // library left behind that lies within it.
    bool holds(std::string_view url) const;
    // Whether the page may be navigated to url: a web page (.html, .htm) the library holds.
    // Any other file there, a video or a program, is no page to show.
    bool opens(std::string_view url) const;

private:
    std::string folder_;
    std::vector<std::string> leftBehind_;
    std::uint64_t switches_ = 0;
};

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
// switch a call asks for runs before any later call, as in the headless host, and a call that
// arrived before the switch is then refused.
class pageCalls {
public:
    using dispatchFn = std::function<void(std::function<void()>)>;
    // Posts a message to the page; false when it could not be posted.
    using postFn = std::function<bool(const std::string &message)>;
    // Tells whoever is debugging about an answer that was lost.
    using reportFn = std::function<void(const std::string &text)>;

    // Calls go to functions, for the documents library holds; both outlive this.
    pageCalls(const host::bindings &functions, const libraryInUse &library, dispatchFn dispatch,
              postFn post, reportFn report);

    // A message posted by the document at source; ignored unless the library in use holds that
    // document. A call in the glue's shape is run later, and refused instead when the library
    // has been switched by then; any other message whose call id could be read is answered with
    // an error, so that no promise of the page waits forever. The message is taken over, so that
    // a large call's content is not copied.
    void receive(std::string_view source, std::string message);

private:
    struct waitingCall {
        pageCall call;
        std::optional<std::string> refusal; // the error to answer instead of running it
        std::uint64_t switches = 0;         // the library's when the call arrived
    };

    void scheduleNext();
    void runNext();
    host::callReply answer(waitingCall &waiting) const;

    const host::bindings &functions_;
    const libraryInUse &library_;
    dispatchFn dispatch_;
    postFn post_;
    reportFn report_;
    std::deque<waitingCall> waiting_;
    bool scheduled_ = false; // a call is queued or running
};

} // namespace webview2
