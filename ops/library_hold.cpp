/*
 * Marks a library as open by keeping a named mutex, and counts the marks by opening each possible
 * name. Both sides build the name from the folder's identity and a slot number. The mutex is never
 * locked; its existence is the whole signal.
 */
#include "ops/library_hold.h"

#include "platform/fs.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Each instance takes the first free one of these slots; more windows on one library than this
// go unmarked.
constexpr int slots = 64;

// The folder's identity as the start of its objects' names.
std::optional<std::wstring> identity(std::string_view library) {
    const std::wstring path = fs::win32Path(library);
    // Access 0 is enough to read the identity, and a folder cannot be opened without
    // FILE_FLAG_BACKUP_SEMANTICS.
    const ownedHandle folder(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!folder || !GetFileInformationByHandle(folder.get(), &info)) {
        return std::nullopt;
    }
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"Local\\Reelkeep-library-%08lx-%08lx%08lx-",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    return name;
}

std::wstring slotName(const std::wstring &identity, int slot) {
    return identity + std::to_wstring(slot);
}

} // namespace

libraryHold::libraryHold(std::string_view library) {
    const auto id = identity(library);
    if (!id) {
        return;
    }
    for (int slot = 0; slot < slots; ++slot) {
        ownedHandle mark(CreateMutexW(nullptr, FALSE, slotName(*id, slot).c_str()));
        // CreateMutexW also succeeds on a name in use, so only the error code shows a free slot:
        // with 0 and 1 taken, 2 is kept.
        if (mark && GetLastError() != ERROR_ALREADY_EXISTS) {
            mark_ = std::move(mark);
            return;
        }
    }
}

int libraryHold::holders(std::string_view library) {
    const auto id = identity(library);
    if (!id) {
        return 0;
    }
    int held = 0;
    // An ended instance leaves a gap, so the count goes on past free slots: 0 and 2 held give 2.
    for (int slot = 0; slot < slots; ++slot) {
        const ownedHandle mark(OpenMutexW(SYNCHRONIZE, FALSE, slotName(*id, slot).c_str()));
        held += mark ? 1 : 0;
    }
    return held;
}
