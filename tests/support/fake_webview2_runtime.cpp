// A stand-in for the WebView2 runtime's DLL, for the loader's tests: it exports the creation
// function the loader looks up, records what it was handed, and then behaves as the variable
// FAKE_WEBVIEW2 says:
//   refuse             the creation call itself fails
//   fail               the creation call succeeds and the callback reports a failure
//   (anything else)    an environment arrives, whose controller callback reports a failure
//   refuse-controller  as above, but creating the controller fails at once
// When FAKE_WEBVIEW2_LOG names a file, each creation call also adds a line to it, for tests
// that see the DLL only from another process.
#include "support/fake_webview2_runtime.h"

#include <atomic>

using namespace webview2;

namespace {

FakeRuntimeRecord record;

std::wstring mode() {
    wchar_t value[64];
    const DWORD n = GetEnvironmentVariableW(L"FAKE_WEBVIEW2", value, 64);
    return n > 0 && n < 64 ? std::wstring(value, n) : std::wstring();
}

template <class Getter> std::wstring readOption(EnvironmentOptions *options, Getter get) {
    LPWSTR value = nullptr;
    if (!options || FAILED((options->table->*get)(options, &value))) {
        return L"(failed)";
    }
    std::wstring copy = value ? value : L"(null)";
    CoTaskMemFree(value);
    return copy;
}

struct FakeEnvironment : Environment {
    std::atomic<ULONG> refs{1};
};

HRESULT STDMETHODCALLTYPE queryEnvironment(Environment *self, const GUID &iid, void **out) {
    if (iid == IID_Environment || iid == IID_Unknown) {
        ++record.environmentQueries;
        self->table->AddRef(self);
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE addRefEnvironment(Environment *self) {
    return ++static_cast<FakeEnvironment *>(self)->refs;
}
ULONG STDMETHODCALLTYPE releaseEnvironment(Environment *self) {
    const ULONG left = --static_cast<FakeEnvironment *>(self)->refs;
    if (left == 0) {
        delete static_cast<FakeEnvironment *>(self);
    }
    return left;
}
HRESULT STDMETHODCALLTYPE createController(Environment *, HWND, ControllerCompletedHandler *h) {
    ++record.controllerRequests;
    if (mode() == L"refuse-controller") {
        return E_UNEXPECTED;
    }
    h->table->Invoke(h, E_ABORT, nullptr);
    return S_OK;
}

constexpr EnvironmentTable environmentTable{&queryEnvironment, &addRefEnvironment,
                                            &releaseEnvironment, &createController};

void log() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"FAKE_WEBVIEW2_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return;
    }
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "created\n", 8, &written, nullptr);
        CloseHandle(file);
    }
}

void checkHandler(EnvironmentCompletedHandler *handler) {
    void *out = nullptr;
    record.handlerAnswersItsIid =
        handler->table->QueryInterface(handler, IID_EnvironmentCompletedHandler, &out);
    if (SUCCEEDED(record.handlerAnswersItsIid)) {
        handler->table->Release(handler);
    }
    record.handlerRefusesOthers = handler->table->QueryInterface(handler, IID_Controller, &out);
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool flag, std::int32_t kind, LPCWSTR dataFolder,
                                                EnvironmentOptions *options,
                                                EnvironmentCompletedHandler *handler) {
    ++record.calls;
    log();
    record.flag = flag;
    record.kind = kind;
    record.dataFolder = dataFolder ? dataFolder : L"(null)";
    record.arguments =
        readOption(options, &EnvironmentOptionsTable::get_AdditionalBrowserArguments);
    record.language = readOption(options, &EnvironmentOptionsTable::get_Language);
    record.targetVersion =
        readOption(options, &EnvironmentOptionsTable::get_TargetCompatibleBrowserVersion);
    checkHandler(handler);

    const std::wstring how = mode();
    if (how == L"refuse") {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    if (how == L"fail") {
        handler->table->Invoke(handler, E_FAIL, nullptr);
        return S_OK;
    }
    auto *environment = new FakeEnvironment;
    environment->table = &environmentTable;
    handler->table->Invoke(handler, S_OK, environment);
    environment->table->Release(environment);
    return S_OK;
}

// What the last creation call was handed, for the tests to read back.
extern "C" __declspec(dllexport) FakeRuntimeRecord *fakeRecord() {
    return &record;
}
