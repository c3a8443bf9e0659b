// Work on the library that must not overlap: a move brings across what the page's own calls
// change, not what an add or another switch does, so nothing may add to, switch away from or
// move the library from its start until its switch step has run, and it may not start while
// files are still being added.
#pragma once

#include <memory>
#include <optional>
#include <utility>

class libraryWork;

// The claims held on one program's library. The owner of its work holds them; every claim shares
// them, as a task holding one may outlive the owner.
class libraryClaims {
public:
    libraryClaims();

    // A move: nothing when a move or an add already runs.
    std::optional<libraryWork> move();
    // An add: nothing while a move runs; adds run side by side.
    std::optional<libraryWork> add();
    // Whether a move runs now.
    bool moving() const;

    struct counts;

private:
    std::shared_ptr<counts> counts_;
};

// A claim on the library for one move or one add, held for as long as the task runs and
// released when dropped.
class libraryWork {
public:
    // A claim on nothing.
    libraryWork() = default;
    libraryWork(libraryWork &&other) noexcept = default;
    libraryWork &operator=(libraryWork &&other) = delete;
    libraryWork(const libraryWork &) = delete;
    libraryWork &operator=(const libraryWork &) = delete;
    ~libraryWork();

private:
    friend class libraryClaims;
    enum class kind { move, add };
    libraryWork(std::shared_ptr<libraryClaims::counts> claims, kind held)
        : claims_(std::move(claims)), held_(held) {}

    // Empty for a claim on nothing and once handed on.
    std::shared_ptr<libraryClaims::counts> claims_;
    kind held_ = kind::add;
};
