// Work on the library that must not overlap: a move brings across what the page's own calls
// change, not what an add or another switch does, so nothing may add to, switch away from or
// move the library from its start until its switch step has run, and it may not start while
// files are still being added.
#pragma once

#include <optional>
#include <string_view>

// A claim on the library for one move or one add, held for as long as the task runs and
// released when dropped.
class libraryWork {
public:
    // A move: nothing when a move or an add already runs.
    static std::optional<libraryWork> move();
    // An add: nothing while a move runs; adds run side by side.
    static std::optional<libraryWork> add();
    // Whether a move runs now.
    static bool moving();

    // A claim on nothing.
    libraryWork() = default;
    libraryWork(libraryWork &&other) noexcept;
    libraryWork &operator=(libraryWork &&other) = delete;
    libraryWork(const libraryWork &) = delete;
    libraryWork &operator=(const libraryWork &) = delete;
    ~libraryWork();

private:
    enum class kind { none, move, add };
    explicit libraryWork(kind held) : held_(held) {}
    kind held_ = kind::none;
};
