// The headless host serving a bound function that fails the hard way, for end-to-end tests of
// how the host answers a call that throws: {"op":"throw"} throws a standard exception,
// {"op":"throw other"} throws something else, {"op":"throw later"} queues a closure that throws
// to run before its answer, any other op is answered with its name.
#include "host/headless.h"

#include <stdexcept>

int wmain() {
    host::hostOptions options;
    options.title = "throwing page";
    const auto created = headless::createHost(options);
    host::pageHost &host = *created;
    host.bind("__rkfsCall", [&host](const host::callArguments &request) -> host::callResult {
        const auto found = request.find("op");
        const json op = found == request.end() ? json() : found->second;
        if (op == "throw") {
            throw std::runtime_error("the call broke");
        }
        if (op == "throw other") {
            throw 42;
        }
        if (op == "throw later") {
            host.dispatch([] { throw std::runtime_error("the queued task broke"); });
        }
        return json{{"op", op}};
    });
    host.run();
    headless::lineProtocol::get().exit(0);
    return 0;
}
