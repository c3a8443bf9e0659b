// An environment variable of this process set (or removed) for one test.
#pragma once

#include "platform/text.h"

#include <optional>
#include <string>

#include <windows.h>

// Sets name to value, or removes it for no value, and puts back what it was when it goes,
// an absent variable included.
class scopedVariable {
public:
    scopedVariable(const wchar_t *name, const std::optional<std::string> &value) : name_(name) {
        std::wstring old(32768, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
            old.resize(n);
            old_ = std::move(old);
        }
        set(value ? std::optional(text::widen(*value)) : std::nullopt);
    }
    ~scopedVariable() { set(old_); }
    scopedVariable(const scopedVariable &) = delete;
    scopedVariable &operator=(const scopedVariable &) = delete;

private:
    void set(const std::optional<std::wstring> &value) const {
        SetEnvironmentVariableW(name_, value ? value->c_str() : nullptr);
    }

    const wchar_t *name_;
    std::optional<std::wstring> old_;
};
