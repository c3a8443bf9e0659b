#include "platform/sysdll.h"

namespace sysdll {

// The library stays loaded for the rest of the process: its functions are kept in statics.
FARPROC lookup(const wchar_t *library, const char *name) {
    const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return nullptr;
    }
    return GetProcAddress(module, name);
}

} // namespace sysdll
