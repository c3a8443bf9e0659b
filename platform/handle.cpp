/*
 * Closes what the owners hold; close and receive empty the member first, so a later call finds
 * nothing left to close twice.
 */
#include "platform/handle.h"

void ownedHandle::reset(HANDLE h) {
    static_cast<void>(close());
    h_ = h;
}

bool ownedHandle::close() {
    const HANDLE h = release();
    return h == nullptr || h == INVALID_HANDLE_VALUE || CloseHandle(h);
}

ownedKey::~ownedKey() {
    if (key_ != nullptr) {
        RegCloseKey(key_);
    }
}

HKEY *ownedKey::receive() {
    if (key_ != nullptr) {
        RegCloseKey(std::exchange(key_, nullptr));
    }
    return &key_;
}
