// A large folder's listing: a bare FindFirstFileExW/FindNextFileW loop over it, the floor any
// listing stands on; and where the list op's own time goes, step by step (the entries read and
// sorted, the answer built, its JSON text) through Handle and the bindings.
//   bench_folder_list.exe bare|steps FOLDER
#include "host/bindings.h"
#include "ops/bridge.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <shellapi.h>

namespace {

// Seconds one run of step takes.
double timed(const std::function<void()> &step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The entries the system reports, "." and ".." included, in its fastest way of reporting them.
long bareLoop(const std::wstring &folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return -1;
    }
    long entries = 1;
    while (FindNextFileW(search, &found)) {
        ++entries;
    }
    FindClose(search);
    return entries;
}

int steps(const std::string &folder) {
    Bridge bridge{{.Root = folder}};
    host::bindings functions;
    functions.bind("__rkfsCall", [&bridge](const pageRequest &r) { return bridge.Handle(r); });
    const json args = json::array({json{{"op", "list"}}});
    std::size_t entries = 0;
    std::size_t text = 0;
    const struct {
        const char *name;
        double seconds;
    } rows[] = {
        {"fs::readDir: read and sorted",
         timed([&] { entries = fs::readDir(folder).value().size(); })},
        {"Handle: the answer built", timed([&] {
             (void)bridge.Handle({{"op", "list"}});
         })},
        {"bindings: and its JSON text",
         timed([&] { text = functions.call("__rkfsCall", args).payload.size(); })},
    };
    std::printf("%zu entries, %zu bytes of JSON\n", entries, text);
    for (const auto &row : rows) {
        std::printf("%-30s %7.3f s\n", row.name, row.seconds);
    }
    return 0;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring mode = argc == 3 ? argv[1] : L"";
    if (mode == L"bare") {
        long entries = 0;
        const double seconds = timed([&] { entries = bareLoop(argv[2]); });
        std::printf("bare loop: %ld entries in %.3f s\n", entries, seconds);
        return entries < 0 ? 1 : 0;
    }
    if (mode == L"steps") {
        return steps(text::narrow(argv[2]));
    }
    std::fprintf(stderr, "usage: bench_folder_list bare|steps FOLDER\n");
    return 2;
}
