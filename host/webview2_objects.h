// Reference ownership of COM objects, and the small callback objects the runtime calls back.
#pragma once

#include "host/webview2_com.h"

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace webview2 {

// Owns one reference to a COM object.
template <class I> class comRef {
public:
    comRef() = default;
    comRef(const comRef &) = delete;
    comRef &operator=(const comRef &) = delete;
    comRef(comRef &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    comRef &operator=(comRef &&other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~comRef() { reset(); }

    // Takes over a reference the caller owns, such as an out-parameter's.
    static comRef adopt(I *p) {
        comRef ref;
        ref.p_ = p;
        return ref;
    }
    // Takes a reference of its own to a borrowed pointer, such as an Invoke argument.
    static comRef share(I *p) {
        if (p) {
            p->table->AddRef(p);
        }
        return adopt(p);
    }

    void reset() {
        if (I *p = std::exchange(p_, nullptr)) {
            p->table->Release(p);
        }
    }
    // The place for an out-parameter, releasing what was held.
    I **out() {
        reset();
        return &p_;
    }
    I *get() const { return p_; }
    I *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    I *p_ = nullptr;
};

// Another interface of the object p, or nothing when the object (an older runtime) lacks it.
template <class To, class From> comRef<To> queryAs(From *p, const GUID &iid) {
    void *other = nullptr;
    if (FAILED(p->table->QueryInterface(p, iid, &other))) {
        return {};
    }
    return comRef<To>::adopt(static_cast<To *>(other));
}

// The table type of a COM object type I.
template <class I> using tableOf = std::remove_cvref_t<decltype(*std::declval<I>().table)>;

// The IUnknown part of an object of ours that the runtime calls through interface I: it answers
// QueryInterface for IUnknown and iid, counts its references atomically, and the last Release
// deletes the Derived object. Derived's table lists query, addRef and release first.
template <class Derived, class I, const GUID &iid> class comObject : public I {
protected:
    static Derived *self(I *p) { return static_cast<Derived *>(p); }

    static HRESULT STDMETHODCALLTYPE query(I *p, const GUID &asked, void **object) {
        if (!object) {
            return E_POINTER;
        }
        if (asked == IID_Unknown || asked == iid) {
            addRef(p);
            *object = p;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE addRef(I *p) { return ++self(p)->refs_; }
    static ULONG STDMETHODCALLTYPE release(I *p) {
        const ULONG left = --self(p)->refs_;
        if (left == 0) {
            delete self(p);
        }
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// A callback object forwarding Invoke to a function. No exception ever reaches the runtime.
template <class I, const GUID &iid, class... Args>
class comHandler final : public comObject<comHandler<I, iid, Args...>, I, iid> {
public:
    using invokeFn = std::function<HRESULT(Args...)>;

    // A new handler whose only reference the returned comRef owns.
    static comRef<I> make(invokeFn fn) { return comRef<I>::adopt(new comHandler(std::move(fn))); }

private:
    explicit comHandler(invokeFn fn) : fn_(std::move(fn)) { this->table = &vtable; }

    using base = comObject<comHandler, I, iid>;

    static HRESULT STDMETHODCALLTYPE invoke(I *p, Args... args) noexcept {
        try {
            return base::self(p)->fn_(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

    static constexpr tableOf<I> vtable{&base::query, &base::addRef, &base::release, &invoke};

    invokeFn fn_;
};

using EnvironmentCompleted = comHandler<EnvironmentCompletedHandler,
                                        IID_EnvironmentCompletedHandler, HRESULT, Environment *>;
using ControllerCompleted =
    comHandler<ControllerCompletedHandler, IID_ControllerCompletedHandler, HRESULT, Controller *>;
using WebMessageReceived = comHandler<WebMessageReceivedHandler, IID_WebMessageReceivedHandler,
                                      WebView *, WebMessageReceivedArgs *>;
using PermissionRequested = comHandler<PermissionRequestedHandler, IID_PermissionRequestedHandler,
                                       WebView *, PermissionRequestedArgs *>;
using ProcessFailed =
    comHandler<ProcessFailedHandler, IID_ProcessFailedHandler, WebView *, ProcessFailedArgs *>;
using NewWindowRequested = comHandler<NewWindowRequestedHandler, IID_NewWindowRequestedHandler,
                                      WebView *, NewWindowRequestedArgs *>;
using NavigationStarting = comHandler<NavigationStartingHandler, IID_NavigationStartingHandler,
                                      WebView *, NavigationStartingArgs *>;
using NavigationCompleted =
    comHandler<NavigationCompletedHandler, IID_NavigationCompletedHandler, WebView *, Unknown *>;
using AddScriptCompleted =
    comHandler<AddScriptCompletedHandler, IID_AddScriptCompletedHandler, HRESULT, LPCWSTR>;

// A runtime-allocated string out-parameter, freed with CoTaskMemFree.
class coString {
public:
    coString() = default;
    coString(const coString &) = delete;
    coString &operator=(const coString &) = delete;
    ~coString() { CoTaskMemFree(p_); }
    LPWSTR *out() { return &p_; }
    const wchar_t *get() const { return p_ ? p_ : L""; }

private:
    LPWSTR p_ = nullptr;
};

} // namespace webview2
