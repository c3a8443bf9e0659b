/*
 * Shows the shell's choosers and message boxes and turns the user's choice into paths or a small
 * answer. The system functions are looked up at run time, and a missing one yields a value that
 * callers already treat as failure or cancel. Choosing files runs from fileChooser through Show
 * and GetResults to pickedPaths, which asks itemPath for each item; a failure after Show ends in a
 * message box. The choosers are COM objects or rely on COM, so the calling thread needs it
 * initialised.
 */
#include "platform/dialogs.h"

#include "platform/detail/dialogs.h"
#include "platform/sysdll.h"
#include "platform/text.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include <shlobj.h>
#include <shobjidl.h>

namespace {

// Everything these dialogs show the user.
constexpr COMDLG_FILTERSPEC fileTypes[] = {{L"Match videos and XMLs", L"*.mp4;*.mov;*.m4v;*.xml"},
                                           {L"All files", L"*.*"}};
constexpr std::string_view unusableSelection =
    "Can't add the files you chose: Windows didn't say where on a drive they are. "
    "Choose files in a folder on a drive and try again.";
// The text names the buttons that missingLibraryType puts on the box, so the two have to change
// together. askMissingLibrary fills %s with the library's path.
constexpr std::string_view missingLibraryMessage =
    "Can't find your Reelkeep library. It was at:\n%s\n\n"
    "If it's on a drive, plug the drive in and choose Try Again.\n"
    "If you've moved the folder, choose Continue to show where it is now.\n"
    "Cancel quits.";
constexpr std::string_view libraryMovingMessage =
    "Your Reelkeep library is being moved in another Reelkeep window.\n\n"
    "Choose Retry once the move has finished.\n"
    "Cancel quits.";
constexpr std::string_view missingLibraryCaption = "Reelkeep Desktop";
constexpr std::string_view messageCaption = "Reelkeep";

// BROWSEINFOW in its 64-bit layout.
struct browseInfo {
    HWND hwndOwner;
    const void *pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    void *lpfn;
    LPARAM lParam;
    int iImage;
};
// The shell is handed a browseInfo in place of its own structure, so size and offsets must agree.
// Four 8-byte fields put ulFlags at 32; padding moves lpfn to 40, lParam to 48 and iImage to 56,
// and the end is padded to 64.
static_assert(sizeof(browseInfo) == 64 && sizeof(browseInfo) == sizeof(BROWSEINFOW));
static_assert(offsetof(browseInfo, ulFlags) == offsetof(BROWSEINFOW, ulFlags));
static_assert(offsetof(browseInfo, iImage) == offsetof(BROWSEINFOW, iImage));

// FOS_FORCEFILESYSTEM restricts the choice to items with a file-system path, which itemPath needs.
// FOS_NOCHANGEDIR keeps browsing from changing the process's current folder, on which relative
// paths depend.
constexpr FILEOPENDIALOGOPTIONS pickOptions = FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST |
                                              FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR |
                                              FOS_FORCEFILESYSTEM;

// Neither call that fills these buffers is told their length, so the sizes here are the only guard
// against an overrun. The shell expects MAX_PATH units for the display name.
constexpr std::size_t displayNameUnits = MAX_PATH;
constexpr std::size_t folderPathUnits = 0x8000;
// 0x01 for file-system folders only, 0x10 for the edit box and 0x40 for the new style make 0x51.
constexpr UINT folderFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
static_assert(folderFlags == 0x51);

constexpr UINT missingLibraryType = MB_CANCELTRYCONTINUE | MB_ICONWARNING;
static_assert(missingLibraryType == 0x36);
constexpr UINT libraryMovingType = MB_RETRYCANCEL | MB_ICONINFORMATION;
constexpr UINT messageType = MB_OK | MB_ICONINFORMATION;

// The static is set once, on the first call, and C++ makes that initialisation thread-safe; the
// other wrappers below work the same way. A missing function becomes E_NOTIMPL, which FAILED
// catches.
HRESULT coCreateInstance(REFCLSID type, REFIID wanted, void **object) {
    using fn = HRESULT(WINAPI *)(REFCLSID, IUnknown *, DWORD, REFIID, void **);
    static const auto call = sysdll::function<fn>(L"ole32.dll", "CoCreateInstance");
    return call != nullptr ? call(type, nullptr, CLSCTX_INPROC_SERVER, wanted, object) : E_NOTIMPL;
}

void *shBrowseForFolder(browseInfo *dialog) {
    using fn = void *(WINAPI *)(browseInfo *);
    static const auto call = sysdll::function<fn>(L"shell32.dll", "SHBrowseForFolderW");
    return call != nullptr ? call(dialog) : nullptr;
}

BOOL shGetPathFromIDList(const void *items, LPWSTR path) {
    using fn = BOOL(WINAPI *)(const void *, LPWSTR);
    static const auto call = sysdll::function<fn>(L"shell32.dll", "SHGetPathFromIDListW");
    return call != nullptr && call(items, path);
}

void coTaskMemFree(void *memory) {
    using fn = void(WINAPI *)(void *);
    static const auto call = sysdll::function<fn>(L"ole32.dll", "CoTaskMemFree");
    if (call != nullptr) {
        call(memory);
    }
}

// A failure to show the box answers 0, which no button answers.
int messageBoxW(LPCWSTR message, LPCWSTR caption, UINT type) {
    using fn = int(WINAPI *)(HWND, LPCWSTR, LPCWSTR, UINT);
    static const auto call = sysdll::function<fn>(L"user32.dll", "MessageBoxW");
    return call != nullptr ? call(nullptr, message, caption, type) : 0;
}

using itemList = std::unique_ptr<void, decltype(&coTaskMemFree)>;

// unique_ptr calls this only for a non-null pointer. A comRef takes over the reference it is given
// without adding one, so the raw pointer must not be released as well.
struct releaser {
    void operator()(IUnknown *object) const { object->Release(); }
};
template <class I> using comRef = std::unique_ptr<I, releaser>;

// The file chooser set up for adding match files, or nothing when Windows has none to give.
comRef<IFileOpenDialog> fileChooser(const std::vector<wchar_t> &title) {
    IFileOpenDialog *made = nullptr;
    if (FAILED(coCreateInstance(CLSID_FileOpenDialog, IID_IFileOpenDialog,
                                reinterpret_cast<void **>(&made)))) {
        return nullptr;
    }
    // Owned from here on, so the early return below releases the dialog.
    comRef<IFileOpenDialog> dialog(made);
    FILEOPENDIALOGOPTIONS options = 0;
    // pickOptions is added to the options the dialog already has, so its defaults survive. File
    // types count from 1, so index 1 preselects the videos and XMLs.
    if (FAILED(dialog->GetOptions(&options)) || FAILED(dialog->SetOptions(options | pickOptions)) ||
        FAILED(dialog->SetFileTypes(std::size(fileTypes), fileTypes)) ||
        FAILED(dialog->SetFileTypeIndex(1)) || FAILED(dialog->SetTitle(title.data()))) {
        return nullptr;
    }
    return dialog;
}

// The file-system path of one chosen item, or nothing when it has none.
std::optional<std::string> itemPath(IShellItem *item) {
    wchar_t *path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        return std::nullopt;
    }
    // The shell allocated path, so it is copied first and then freed with the COM allocator.
    std::string narrow = text::narrow(path);
    coTaskMemFree(path);
    return narrow;
}

// The folder's file-system path, or "" for an item that has none (a library, a device).
std::string folderPath(const itemList &items) {
    std::vector<wchar_t> path(folderPathUnits);
    if (!shGetPathFromIDList(items.get(), path.data())) {
        return {};
    }
    return text::narrow(path.data());
}

// The standard conversion refuses a text holding a NUL; the box then shows no message.
int showBox(const std::string &message, std::string_view caption, UINT type) {
    const std::optional<std::wstring> wide = text::widenNoNul(message);
    return messageBoxW(wide ? wide->c_str() : nullptr, text::widen(caption).c_str(), type);
}

} // namespace

// All or nothing: if the third of five items has no path, the two already read are dropped too, so
// a caller never takes part of a selection for the whole.
std::optional<std::vector<std::string>> pickedPaths(IShellItemArray *items) {
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    paths.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        IShellItem *item = nullptr;
        if (FAILED(items->GetItemAt(i, &item))) {
            return std::nullopt;
        }
        // The temporary comRef keeps the item alive until itemPath has returned its own copy of
        // the path, then releases it.
        const auto path = itemPath(comRef<IShellItem>(item).get());
        if (!path) {
            return std::nullopt;
        }
        paths.push_back(*path);
    }
    return paths;
}

// The chooser hands its choice over as a list of items, not in a buffer of fixed size, so no
// selection is too large to take. A choice that cannot be taken is said so, not taken for a
// cancel.
std::vector<std::string> pickFiles(HWND owner, const std::string &title) {
    const comRef<IFileOpenDialog> dialog = fileChooser(text::utf16z(title));
    // A chooser its closing owner took along was cancelled, whatever it answers.
    if (dialog == nullptr || FAILED(dialog->Show(owner)) || (owner && !IsWindow(owner))) {
        return {};
    }
    IShellItemArray *results = nullptr;
    std::optional<std::vector<std::string>> picked;
    if (SUCCEEDED(dialog->GetResults(&results))) {
        picked = pickedPaths(comRef<IShellItemArray>(results).get());
    }
    // Empty when GetResults or pickedPaths failed. The user did choose something, so silence would
    // look like a cancel.
    if (!picked) {
        messageBox(std::string(unusableSelection));
        return {};
    }
    return std::move(*picked);
}

std::string pickFolder(HWND owner, const std::string &title) {
    const std::vector<wchar_t> wideTitle = text::utf16z(title);
    std::vector<wchar_t> displayName(displayNameUnits);
    // Zeroed, so there is no callback and the tree starts at the desktop, the meaning of a null
    // root.
    browseInfo dialog{};
    dialog.hwndOwner = owner;
    dialog.pszDisplayName = displayName.data();
    dialog.lpszTitle = wideTitle.data();
    dialog.ulFlags = folderFlags;
    const itemList items(shBrowseForFolder(&dialog), coTaskMemFree);
    // A null list is a cancel or a failure. An owner destroyed while the dialog was open counts as
    // a cancel too; without an owner there is nothing to check.
    if (items == nullptr || (owner && !IsWindow(owner))) {
        return {};
    }
    return folderPath(items);
}

missingAnswer askMissingLibrary(const std::string &path) {
    const std::string message = text::format(missingLibraryMessage, {path});
    // Cancel and the 0 of a box that could not be shown both fall to default, so a failure quits
    // rather than retrying in an endless loop.
    switch (showBox(message, missingLibraryCaption, missingLibraryType)) {
    case IDTRYAGAIN:
        return missingAnswer::retry;
    case IDCONTINUE:
        return missingAnswer::choose;
    default:
        return missingAnswer::quit;
    }
}

bool askLibraryMoving() {
    return showBox(std::string(libraryMovingMessage), missingLibraryCaption, libraryMovingType) ==
           IDRETRY;
}

void messageBox(const std::string &message) {
    showBox(message, messageCaption, messageType);
}
