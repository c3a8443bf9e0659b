// Scoped owners of the system's handles: each closes what it owns once, when dropped, and can be
// moved but not copied.
#pragma once

#include <utility>

#include <windows.h>

// A kernel object handle (file, pipe, process, thread, job). Win32 calls answer a failed open
// with null or with INVALID_HANDLE_VALUE depending on the call; both mean no handle here.
class ownedHandle {
public:
    ownedHandle() = default;
    explicit ownedHandle(HANDLE h) : h_(h) {}
    ownedHandle(ownedHandle &&other) noexcept : h_(other.release()) {}
    ownedHandle &operator=(ownedHandle &&other) noexcept {
        reset(other.release());
        return *this;
    }
    ownedHandle(const ownedHandle &) = delete;
    ownedHandle &operator=(const ownedHandle &) = delete;
    ~ownedHandle() { reset(); }

    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Gives up ownership without closing.
    HANDLE release() { return std::exchange(h_, nullptr); }
    // Closes the handle owned so far (a failure to close is not reported) and owns h instead.
    void reset(HANDLE h = nullptr);
    // Closes the handle now, answering whether that worked; true when there was none.
    bool close();

private:
    HANDLE h_ = nullptr;
};

// An open registry key.
class ownedKey {
public:
    ownedKey() = default;
    explicit ownedKey(HKEY key) : key_(key) {}
    ownedKey(ownedKey &&other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    ownedKey &operator=(ownedKey &&other) noexcept {
        std::swap(key_, other.key_);
        return *this;
    }
    ownedKey(const ownedKey &) = delete;
    ownedKey &operator=(const ownedKey &) = delete;
    ~ownedKey();

    HKEY get() const { return key_; }
    // Where an opening call stores the key it opened; any key owned so far is closed first.
    HKEY *receive();

private:
    HKEY key_ = nullptr;
};
