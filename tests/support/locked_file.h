// A file held open without sharing for a test, as another program that has it open would.
#pragma once

#include "support/scratch.h"

#include <string>

#include <windows.h>

// Nobody else can read, write, rename or delete the file while this lives.
class lockedFile {
public:
    explicit lockedFile(const std::string &path)
        : handle_(CreateFileW(scratch::native(path).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~lockedFile() {
        if (held()) {
            CloseHandle(handle_);
        }
    }
    lockedFile(const lockedFile &) = delete;
    lockedFile &operator=(const lockedFile &) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};
