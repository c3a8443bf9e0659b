// The base of the tests' own file operation objects: they carry out deletes only, as recycling
// asks of the shell's, and answer every other step E_NOTIMPL.
#pragma once

#include "platform/detail/recycle.h"

class deleteOnlyOperation : public fileOperation {
public:
    HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressDialog(IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProperties(IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameItem(IUnknown *, LPCWSTR, fileOperationSink *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RenameItems(IUnknown *, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveItem(IUnknown *, IUnknown *, LPCWSTR,
                                       fileOperationSink *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MoveItems(IUnknown *, IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyItem(IUnknown *, IUnknown *, LPCWSTR,
                                       fileOperationSink *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CopyItems(IUnknown *, IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NewItem(IUnknown *, DWORD, LPCWSTR, LPCWSTR,
                                      fileOperationSink *) override {
        return E_NOTIMPL;
    }

protected:
    ~deleteOnlyOperation() = default;
};
