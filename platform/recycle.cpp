/*
 * Sends a path to the bin behind two barriers: a drive type test before any shell object is made,
 * then a sink the shell consults before it deletes. recycle turns the path into a shell item and
 * creates a file operation, both inside an apartment, and hands them to recycleThrough. That sets
 * the flags, registers the sink, queues the delete and runs it. Failure at any step comes back as
 * a plain false, without the reason.
 */
#include "platform/recycle.h"

#include "platform/detail/recycle.h"
#include "platform/fs.h"
#include "platform/sysdll.h"
#include "platform/text.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

// {3AD05575-8857-4850-9277-11B85BDB8E09}
constexpr GUID fileOperationClass = {
    0x3AD05575, 0x8857, 0x4850, {0x92, 0x77, 0x11, 0xB8, 0x5B, 0xDB, 0x8E, 0x09}};
// {947AAB5F-0A5C-4C13-B4D6-4BF7836FC9F8}
constexpr GUID fileOperationID = {
    0x947AAB5F, 0x0A5C, 0x4C13, {0xB4, 0xD6, 0x4B, 0xF7, 0x83, 0x6F, 0xC9, 0xF8}};
// {04B0F1A7-9490-44BC-96E1-4296A31252E2}
constexpr GUID sinkID = {
    0x04B0F1A7, 0x9490, 0x44BC, {0x96, 0xE1, 0x42, 0x96, 0xA3, 0x12, 0x52, 0xE2}};
// {43826D1E-E718-42EE-BC55-A1E261C37BFE}
constexpr GUID shellItemID = {
    0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
// {00000000-0000-0000-C000-000000000046}
constexpr GUID unknownID = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The shell's flags: silent, no questions, undo kept (which is what recycling is), the first
// failure ends the operation, and deleting means recycling.
constexpr DWORD silentRecycle = 0x0004 | 0x0010 | 0x0040 | 0x0400 | 0x00080000 | 0x00100000;
// The transfer flag the shell sets on an item it is about to recycle rather than destroy.
constexpr DWORD recycleIfPossible = 0x80;

// Lets through only deletes that the shell will recycle; the first other one ends the whole
// operation before it deletes anything.
class recycleGuard final : public fileOperationSink {
public:
    bool refused() const { return refused_; }

    // Hands out a counted reference, as COM requires of a successful query, and nulls the result
    // for an interface it does not know.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void **object) override {
        if (IsEqualGUID(wanted, unknownID) || IsEqualGUID(wanted, sinkID)) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Works from the decremented value, since the members are gone once the object has deleted
    // itself.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // The shell asks here before it deletes an item, so an error now leaves that item in place.
    // With flags 0x80 the test gives 0x80 and the delete goes on; with flags 0 it gives 0, the
    // refusal is recorded and E_ABORT returned.
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IUnknown *) override {
        if ((flags & recycleIfPossible) == 0) {
            refused_ = true;
            return E_ABORT;
        }
        return S_OK;
    }

    // The remaining notifications just answer S_OK, because an error from one of them could stop
    // an operation the guard has no objection to.
    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IUnknown *, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IUnknown *, LPCWSTR, HRESULT,
                                             IUnknown *) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IUnknown *, IUnknown *, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IUnknown *, IUnknown *, LPCWSTR, HRESULT,
                                           IUnknown *) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IUnknown *, IUnknown *, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IUnknown *, IUnknown *, LPCWSTR, HRESULT,
                                           IUnknown *) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IUnknown *, HRESULT, IUnknown *) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IUnknown *, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IUnknown *, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IUnknown *) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

private:
    // Starts at one for the creator, whose reference the comRef in recycleThrough gives back.
    std::atomic<ULONG> references_{1};
    bool refused_ = false;
};

// Gives up one reference instead of deleting, as the shell may still hold others.
struct releaser {
    void operator()(IUnknown *object) const { object->Release(); }
};
template <class I> using comRef = std::unique_ptr<I, releaser>;

// Looked up at run time, once, on the first call. When the function is not found the answer is
// E_NOTIMPL, which the caller handles like any other failure.
HRESULT coCreateInstance(REFCLSID type, REFIID wanted, void **object) {
    using fn = HRESULT(WINAPI *)(REFCLSID, IUnknown *, DWORD, REFIID, void **);
    static const auto call = sysdll::function<fn>(L"ole32.dll", "CoCreateInstance");
    return call != nullptr ? call(type, nullptr, CLSCTX_ALL, wanted, object) : E_NOTIMPL;
}

HRESULT shCreateItemFromParsingName(const wchar_t *path, REFIID wanted, void **item) {
    using fn = HRESULT(WINAPI *)(const wchar_t *, void *, REFIID, void **);
    static const auto call = sysdll::function<fn>(L"shell32.dll", "SHCreateItemFromParsingName");
    return call != nullptr ? call(path, nullptr, wanted, item) : E_NOTIMPL;
}

// The shell's file operation objects live in a single-threaded apartment; this thread joins
// one for as long as the value lives, unless it is in one already.
class apartment {
public:
    // S_FALSE, meaning the thread was already in such an apartment, counts as success too and
    // needs its own CoUninitialize. A failed call, as on a thread in a multithreaded apartment,
    // must not be balanced by one.
    apartment() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~apartment() {
        if (joined_) {
            CoUninitialize();
        }
    }
    // A copy would leave the apartment a second time for a single entry.
    apartment(const apartment &) = delete;
    apartment &operator=(const apartment &) = delete;

private:
    bool joined_;
};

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

bool recycleThrough(fileOperation &op, IUnknown *item) {
    if (FAILED(op.SetOperationFlags(silentRecycle))) {
        return false;
    }
    // Held until the function returns, so that refused can still be read after the operation has
    // let go of the sink.
    const comRef<recycleGuard> guard(new recycleGuard);
    DWORD cookie = 0;
    if (FAILED(op.Advise(guard.get(), &cookie))) {
        return false;
    }
    // DeleteItem only queues the item; PerformOperations does the work. It can succeed although
    // the operation was cut short, hence the separate question about aborts, with TRUE standing
    // until it is answered.
    BOOL aborted = TRUE;
    const bool done = SUCCEEDED(op.DeleteItem(item, nullptr)) &&
                      SUCCEEDED(op.PerformOperations()) &&
                      SUCCEEDED(op.GetAnyOperationsAborted(&aborted)) && !aborted;
    op.Unadvise(cookie);
    return done && !guard->refused();
}

bool recycle(const std::string &path) {
    const std::optional<std::wstring> wide = text::widenNoNul(path);
    if (!wide || !recyclable(path)) {
        return false;
    }
    // Declared before item and op so that it is destroyed after them: both must be released while
    // the thread is still in its apartment.
    const apartment joined;
    IUnknown *madeItem = nullptr;
    if (FAILED(shCreateItemFromParsingName(wide->c_str(), shellItemID,
                                           reinterpret_cast<void **>(&madeItem)))) {
        return false;
    }
    const comRef<IUnknown> item(madeItem);
    fileOperation *madeOp = nullptr;
    if (FAILED(coCreateInstance(fileOperationClass, fileOperationID,
                                reinterpret_cast<void **>(&madeOp)))) {
        return false;
    }
    const comRef<fileOperation> op(madeOp);
    // Called only once the item and the operation exist, so the early returns above, which change
    // nothing, do not reach it.
    fs::aboutToChange();
    return recycleThrough(*op, item.get());
}
