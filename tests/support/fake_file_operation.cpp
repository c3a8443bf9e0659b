// A stand-in for the shell's file operation object, an in-process COM server that a test
// registers as the shell's class (tests/support/registered_file_operation.h), so that recycling
// runs its real path: CoCreateInstance, a progress sink, PerformOperations. It carries out
// deletes only, as the shell does: before each item it asks the sink's PreDeleteItem, with
// TSF_DELETE_RECYCLE_IF_POSSIBLE (0x80) among the item's flags when it would recycle the item
// and without it when it would destroy it, and an error from the sink ends the operation there,
// marked aborted, with PerformOperations still answering success.
//
// An item is recycled when the operation's flags allow undo (FOF_ALLOWUNDO or
// FOFX_RECYCLEONDELETE), FAKE_FILE_OPERATION_BIN names the folder standing in for the Recycle
// Bin, and the item's bytes fit in FAKE_FILE_OPERATION_BIN_BYTES (no bound when unset); it is
// then moved into that folder under its own name. Any other item is destroyed. With no bin
// named, every item is one the shell could not recycle.
// FAKE_FILE_OPERATION_LOG names a file that gets one line per step:
//   flags 0x<operation flags, hex>
//   delete <path> 0x<item flags, hex> recycled|destroyed|aborted|failed
#include "platform/detail/recycle.h"
#include "support/delete_only_operation.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <shobjidl.h>
#include <windows.h>

namespace {

// {3AD05575-8857-4850-9277-11B85BDB8E09}
constexpr GUID fileOperationClass = {
    0x3AD05575, 0x8857, 0x4850, {0x92, 0x77, 0x11, 0xB8, 0x5B, 0xDB, 0x8E, 0x09}};
// {947AAB5F-0A5C-4C13-B4D6-4BF7836FC9F8}
constexpr GUID fileOperationID = {
    0x947AAB5F, 0x0A5C, 0x4C13, {0xB4, 0xD6, 0x4B, 0xF7, 0x83, 0x6F, 0xC9, 0xF8}};
// {43826D1E-E718-42EE-BC55-A1E261C37BFE}
constexpr GUID shellItemID = {
    0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
// {00000001-0000-0000-C000-000000000046}
constexpr GUID classFactoryID = {1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000000-0000-0000-C000-000000000046}
constexpr GUID unknownID = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr DWORD allowUndo = 0x0040;        // FOF_ALLOWUNDO
constexpr DWORD recycleOnDelete = 0x80000; // FOFX_RECYCLEONDELETE
constexpr DWORD recycleIfPossible = 0x80;  // TSF_DELETE_RECYCLE_IF_POSSIBLE
constexpr DWORD destroy = 0;               // TSF_NORMAL

std::optional<std::wstring> variable(const wchar_t *name) {
    std::wstring value(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
        return std::nullopt;
    }
    value.resize(n);
    return value;
}

std::string utf8(const std::wstring &wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), n,
                        nullptr, nullptr);
    return narrow;
}

void logLine(const std::string &line) {
    const auto log = variable(L"FAKE_FILE_OPERATION_LOG");
    if (!log) {
        return;
    }
    if (FILE *file = _wfopen(log->c_str(), L"ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

// The file system path of a shell item; empty when it has none.
std::wstring pathOf(IUnknown *item) {
    IShellItem *shellItem = nullptr;
    if (item == nullptr ||
        FAILED(item->QueryInterface(shellItemID, reinterpret_cast<void **>(&shellItem)))) {
        return {};
    }
    wchar_t *name = nullptr;
    std::wstring path;
    if (SUCCEEDED(shellItem->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
        path = name;
        CoTaskMemFree(name);
    }
    shellItem->Release();
    return path;
}

std::uintmax_t bytesIn(const std::filesystem::path &path) {
    std::error_code failed;
    if (!std::filesystem::is_directory(path, failed)) {
        return std::filesystem::file_size(path, failed);
    }
    std::uintmax_t total = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path, failed)) {
        if (entry.is_regular_file(failed)) {
            total += entry.file_size(failed);
        }
    }
    return total;
}

// Whether the shell would put path into the bin under these operation flags.
bool binTakes(const std::wstring &path, DWORD operationFlags) {
    const auto bin = variable(L"FAKE_FILE_OPERATION_BIN");
    if ((operationFlags & (allowUndo | recycleOnDelete)) == 0 || !bin) {
        return false;
    }
    const auto bound = variable(L"FAKE_FILE_OPERATION_BIN_BYTES");
    return !bound || bytesIn(path) <= std::stoull(*bound);
}

HRESULT moveToBin(const std::wstring &path) {
    const std::filesystem::path target =
        std::filesystem::path(*variable(L"FAKE_FILE_OPERATION_BIN")) /
        std::filesystem::path(path).filename();
    return MoveFileExW(path.c_str(), target.c_str(), 0) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT destroyItem(const std::wstring &path) {
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
    return failed ? HRESULT_FROM_WIN32(failed.value()) : S_OK;
}

class standInOperation final : public deleteOnlyOperation {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void **object) override {
        if (IsEqualGUID(wanted, unknownID) || IsEqualGUID(wanted, fileOperationID)) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Advise(fileOperationSink *sink, DWORD *cookie) override {
        if (sink_ != nullptr) {
            return E_UNEXPECTED;
        }
        sink->AddRef();
        sink_ = sink;
        *cookie = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        if (cookie != 1 || sink_ == nullptr) {
            return E_INVALIDARG;
        }
        sink_->Release();
        sink_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD flags) override {
        flags_ = flags;
        logLine("flags " + hex(flags));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(IUnknown *item, fileOperationSink *) override {
        if (item == nullptr) {
            return E_INVALIDARG;
        }
        item->AddRef();
        items_.push_back(item);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE PerformOperations() override {
        if (sink_ != nullptr) {
            sink_->StartOperations();
        }
        HRESULT result = S_OK;
        for (IUnknown *item : items_) {
            const std::wstring path = pathOf(item);
            const DWORD itemFlags = binTakes(path, flags_) ? recycleIfPossible : destroy;
            const std::string line = "delete " + utf8(path) + " " + hex(itemFlags);
            if (sink_ != nullptr && FAILED(sink_->PreDeleteItem(itemFlags, item))) {
                aborted_ = TRUE;
                logLine(line + " aborted");
                break;
            }
            result = itemFlags == recycleIfPossible ? moveToBin(path) : destroyItem(path);
            logLine(line + (FAILED(result)                   ? " failed"
                            : itemFlags == recycleIfPossible ? " recycled"
                                                             : " destroyed"));
            if (sink_ != nullptr) {
                sink_->PostDeleteItem(itemFlags, item, result, nullptr);
            }
            if (FAILED(result)) {
                break;
            }
        }
        if (sink_ != nullptr) {
            sink_->FinishOperations(result);
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL *aborted) override {
        *aborted = aborted_;
        return S_OK;
    }

private:
    ~standInOperation() {
        for (IUnknown *item : items_) {
            item->Release();
        }
        if (sink_ != nullptr) {
            sink_->Release();
        }
    }

    std::atomic<ULONG> references_{1};
    fileOperationSink *sink_ = nullptr;
    DWORD flags_ = 0;
    std::vector<IUnknown *> items_;
    BOOL aborted_ = FALSE;
};

// The one class object; the DLL stays loaded for as long as the process runs.
class standInFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void **object) override {
        if (IsEqualGUID(wanted, unknownID) || IsEqualGUID(wanted, classFactoryID)) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID wanted,
                                             void **object) override {
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto *made = new standInOperation;
        const HRESULT found = made->QueryInterface(wanted, object);
        made->Release();
        return found;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

standInFactory factory;

} // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    DllGetClassObject(REFCLSID type, REFIID wanted, void **object) {
    if (!IsEqualGUID(type, fileOperationClass)) {
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(wanted, object);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}
