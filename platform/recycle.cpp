#include "platform/recycle.h"

#include "platform/sysdll.h"
#include "platform/text.h"

#include <cstddef>
#include <optional>

#include <shellapi.h>

namespace {

// SHFILEOPSTRUCTW in its 64-bit layout.
struct shFileOp {
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom;
    LPCWSTR pTo;
    WORD fFlags;
    BOOL fAnyOperationsAborted;
    void *hNameMappings;
    LPCWSTR lpszProgressTitle;
};
static_assert(sizeof(shFileOp) == 56 && sizeof(shFileOp) == sizeof(SHFILEOPSTRUCTW));
static_assert(offsetof(shFileOp, fFlags) == offsetof(SHFILEOPSTRUCTW, fFlags));
static_assert(offsetof(shFileOp, hNameMappings) == offsetof(SHFILEOPSTRUCTW, hNameMappings));

constexpr WORD recycleFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
static_assert(recycleFlags == 0x0454);

void shFileOperation(shFileOp *operation) {
    using fn = int(WINAPI *)(shFileOp *);
    static const auto call = sysdll::function<fn>(L"shell32.dll", "SHFileOperationW");
    if (call != nullptr) {
        call(operation);
    }
}

} // namespace

bool recyclable(const std::string &path) {
    const std::optional<std::wstring> wide = text::widenNoNul(path);
    if (!wide) {
        return false;
    }
    std::vector<wchar_t> volume(wide->size() + 2);
    if (!GetVolumePathNameW(wide->c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
        return false;
    }
    return GetDriveTypeW(volume.data()) == DRIVE_FIXED;
}

// The source is a NUL-separated list: a path holding a NUL would name a second item to
// delete, so such a path is not recyclable and deletes nothing.
void recycle(const std::string &path) {
    if (!recyclable(path)) {
        return;
    }
    std::vector<wchar_t> from = text::utf16z(path);
    from.push_back(L'\0');
    shFileOp operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.data();
    operation.fFlags = recycleFlags;
    shFileOperation(&operation);
}
