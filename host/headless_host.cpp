// The web view host of reelkeep-headless.exe: the page is whoever writes the protocol's lines.
#include "host/headless.h"

#include "host/glue.h"
#include "platform/environment.h"

namespace headless {
namespace {

// Plays the web view host over text lines: what the program asks of its window goes out as events,
// and calls read from input run the bound functions. run takes one item at a time from the shared
// line protocol, either a queued function or an input line, and a call's reply goes back through
// the same queue. A close line, also queued when input ends, makes run return.
class headlessHost final : public host::pageHost {
public:
    explicit headlessHost(const host::hostOptions &options)
        // A real, invisible window, so that dialogs see an owner just as in the real program.
        : window_(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr)) {
        // The browser arguments are read from the environment here, so they must be set before the
        // host is constructed.
        protocol_.emit(event{
            {"event", "created"},
            {"title", options.title},
            {"dataFolder", options.dataFolder},
            {"width", options.width},
            {"height", options.height},
            {"icon", options.icon},
            {"center", options.center},
            {"debug", options.debug},
            {"autoFocus", options.autoFocus},
            {"browserArguments", environment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")},
        });
    }

    ~headlessHost() override {
        if (window_) {
            DestroyWindow(window_);
        }
    }

    HWND window() override { return window_; }

    void bind(const std::string &name, host::binding fn) override {
        bindings_.bind(name, std::move(fn));
        protocol_.emit(event{{"event", "bind"}, {"name", name}});
    }

    void init(const std::string &script) override {
        protocol_.emit(event{{"event", "init"}, {"script", script}});
    }

    void navigate(const std::string &url) override {
        protocol_.emit(event{{"event", "navigate"}, {"url", url}});
    }

    void run() override {
        for (;;) {
            auto next = protocol_.next();
            // next hands out queued functions before input lines. If call 1 queues a library
            // switch while call 2 already waits, the order is switch, reply 1, call 2.
            if (auto *fn = std::get_if<std::function<void()>>(&next)) {
                host::runDispatched(*fn);
            } else if (!take(std::get<inputLine>(next))) {
                return;
            }
        }
    }

    void dispatch(std::function<void()> fn) override { protocol_.post(std::move(fn)); }

    void useLibrary(const std::string &) override { protocol_.librarySwitched(); }

private:
    // Acts on one input line; false once the window is closed.
    bool take(inputLine &input) {
        switch (input.kind) {
        case inputLine::lineKind::call:
            answer(input);
            return true;
        case inputLine::lineKind::answer:
            // A waiting ask takes its answer straight from the inbox, so one that gets here was
            // claimed by nobody.
            protocol_.refuse("no question is open");
            return true;
        case inputLine::lineKind::invalid:
            protocol_.refuse(input.problem);
            return true;
        case inputLine::lineKind::close:
            break;
        }
        return false;
    }

    // The reply goes through the dispatch queue, after whatever the function queued itself.
    void answer(inputLine &input) {
        // The switch count stamped on the line at arrival is compared with the current one:
        // stamped 0 with 1 now, the call is refused without running.
        host::callReply reply = protocol_.switchedSince(input)
                                    ? host::bindings::overtakenBySwitch()
                                    : bindings_.call(host::pageFunction, std::move(input.value));
        // Number and reply are held by value, since input is gone when the loop runs this.
        protocol_.post(
            [this, n = input.call, reply = std::move(reply)] { protocol_.reply(n, reply); });
    }

    // The first get starts the reader thread, so lines can collect before run.
    lineProtocol &protocol_ = lineProtocol::get();
    HWND window_;
    host::bindings bindings_;
};

} // namespace
} // namespace headless

std::unique_ptr<host::pageHost> headless::createHost(const host::hostOptions &options) {
    return std::make_unique<headlessHost>(options);
}
