// The shell's file operation as recycling drives it, for recycling and its tests.
#pragma once

#include <unknwn.h>
#include <windows.h>

// The shell's progress sink for a file operation (IFileOperationProgressSink), in its documented
// method order. The items are IShellItem objects, passed through untouched.
struct fileOperationSink : IUnknown {
    // These slots follow the three of IUnknown, and the shell calls them by position alone.
    // Adding, dropping or moving a method, or giving the interface a virtual destructor, would
    // shift the later slots and send calls to the wrong method with the wrong arguments.
    virtual HRESULT STDMETHODCALLTYPE StartOperations() = 0;
    virtual HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT result) = 0;
    // The shell calls a Pre method before it touches the item, and a failure returned from it
    // cancels that step and those still queued. A sink that lets a step pass returns S_OK.
    virtual HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD flags, IUnknown *item,
                                                    LPCWSTR newName) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD flags, IUnknown *item, LPCWSTR newName,
                                                     HRESULT result, IUnknown *created) = 0;
    virtual HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD flags, IUnknown *item, IUnknown *folder,
                                                  LPCWSTR newName) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD flags, IUnknown *item, IUnknown *folder,
                                                   LPCWSTR newName, HRESULT result,
                                                   IUnknown *created) = 0;
    virtual HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD flags, IUnknown *item, IUnknown *folder,
                                                  LPCWSTR newName) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD flags, IUnknown *item, IUnknown *folder,
                                                   LPCWSTR newName, HRESULT result,
                                                   IUnknown *created) = 0;
    // The last point at which a deletion can be stopped: flags tell whether the shell means to
    // recycle the item (TSF_DELETE_RECYCLE_IF_POSSIBLE), and a failure returned here leaves the
    // item in place.
    virtual HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IUnknown *item) = 0;
    // result is the outcome for this item, apart from that of the whole operation. created is the
    // item as it now lies in the Recycle Bin, null when it was deleted outright.
    virtual HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD flags, IUnknown *item, HRESULT result,
                                                     IUnknown *created) = 0;
    virtual HRESULT STDMETHODCALLTYPE PreNewItem(DWORD flags, IUnknown *folder,
                                                 LPCWSTR newName) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostNewItem(DWORD flags, IUnknown *folder, LPCWSTR newName,
                                                  LPCWSTR templateName, DWORD attributes,
                                                  HRESULT result, IUnknown *created) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateProgress(UINT total, UINT sofar) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetTimer() = 0;
    virtual HRESULT STDMETHODCALLTYPE PauseTimer() = 0;
    virtual HRESULT STDMETHODCALLTYPE ResumeTimer() = 0;
};

// The shell's file operation (IFileOperation), in its documented method order. Only what
// recycling uses is called; the other slots keep the order.
struct fileOperation : IUnknown {
    // cookie receives the number that Unadvise needs to detach the same sink. A sink attached here
    // hears of the whole operation, while one passed to DeleteItem hears of that item alone.
    virtual HRESULT STDMETHODCALLTYPE Advise(fileOperationSink *sink, DWORD *cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
    // Replaces the whole set of flags, defaults included, so one call has to carry every flag
    // wanted, and it has to come before PerformOperations.
    virtual HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR message) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProgressDialog(IUnknown *dialog) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperties(IUnknown *changes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND owner) = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IUnknown *item) = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown *items) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenameItem(IUnknown *item, LPCWSTR newName,
                                                 fileOperationSink *sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenameItems(IUnknown *items, LPCWSTR newName) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveItem(IUnknown *item, IUnknown *folder, LPCWSTR newName,
                                               fileOperationSink *sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveItems(IUnknown *items, IUnknown *folder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyItem(IUnknown *item, IUnknown *folder, LPCWSTR newName,
                                               fileOperationSink *sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyItems(IUnknown *items, IUnknown *folder) = 0;
    // Only queues the deletion; the item stays where it is until PerformOperations.
    virtual HRESULT STDMETHODCALLTYPE DeleteItem(IUnknown *item, fileOperationSink *sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown *items) = 0;
    virtual HRESULT STDMETHODCALLTYPE NewItem(IUnknown *folder, DWORD attributes, LPCWSTR name,
                                              LPCWSTR templateName, fileOperationSink *sink) = 0;
    // Runs the queue. Success here doesn't prove that the items were handled, since a step can be
    // cancelled and the call still succeed; GetAnyOperationsAborted tells that afterwards.
    virtual HRESULT STDMETHODCALLTYPE PerformOperations() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL *aborted) = 0;
};

// Sends item (an IShellItem) to the Recycle Bin through op, silently, with a sink that stops
// the operation before the shell deletes anything it would not recycle. Whether it went.
bool recycleThrough(fileOperation &op, IUnknown *item);
