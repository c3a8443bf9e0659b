// Win32 functions looked up by name in a library of the system folder, so that no look-alike
// DLL in the program's folder or the current folder can stand in for it.
#pragma once

#include <bit>

#include <windows.h>

namespace sysdll {

// The address of name in the system folder's library, or null when either is missing.
FARPROC lookup(const wchar_t *library, const char *name);

// As lookup, typed as the function pointer Fn. Callers keep the result in a static so the
// lookup happens the first time the function is needed.
template <class Fn> Fn function(const wchar_t *library, const char *name) {
    return std::bit_cast<Fn>(lookup(library, name));
}

} // namespace sysdll
