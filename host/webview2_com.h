// The WebView2 COM interfaces this host uses, declared by us in the C layout of COM: an object
// begins with a pointer to its table of functions, and each table lists every slot in the
// runtime's order up to the last one we call (or, for the objects we implement, all of them).
// Writing the tables out as structs lets the compiler check each slot's position below.
#pragma once

#include "host/webview2_iids.h"

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include <objbase.h>

namespace webview2 {

// The runtime's event registration token: one signed 64-bit value, returned by add_* calls.
struct Token {
    // The remove_* slots take this back by value. webViewHost::listen hands one Token to all its
    // add_* calls, so each registration overwrites the value before it; the handlers go when the
    // web view is closed, not through remove_*.
    std::int64_t value;
};

// The runtime's enums are 32-bit.
enum PermissionKind : std::int32_t { PermissionClipboardRead = 6 };
// permissionAsked writes PermissionAllow for a clipboard read by the library's own page and
// otherwise leaves the state as it came, which keeps the control's default handling.
enum PermissionState : std::int32_t { PermissionDefault = 0, PermissionAllow = 1 };
enum MoveFocusReason : std::int32_t { MoveFocusProgrammatic = 0 };
// With the underlying type fixed, a kind the runtime reports beyond these three is still a valid
// value of the enum, so code that switches on it has to expect unnamed numbers. The failure
// handler in listen copies the kind out during the event and recover works on that copy later.
enum ProcessFailedKind : std::int32_t {
    BrowserProcessExited = 0,
    RenderProcessExited = 1,
    RenderProcessUnresponsive = 2,
};

// A colour as the runtime takes it, by value; alpha is 0 or 255.
struct Color {
    // The order of the bytes is part of the ABI: opaque red is {255, 255, 0, 0}, alpha first and
    // blue last. It is not the order of a Win32 COLORREF, so a colour must be moved over channel
    // by channel.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// Interfaces of the runtime that we pass along or receive but never call into.
using Unknown = void;

// Every table begins with IUnknown's three slots, typed for the interface I.
#define WEBVIEW2_UNKNOWN_SLOTS(I)                                                                  \
    HRESULT(STDMETHODCALLTYPE *QueryInterface)(I * self, const GUID &iid, void **object);          \
    ULONG(STDMETHODCALLTYPE *AddRef)(I * self);                                                    \
    ULONG(STDMETHODCALLTYPE *Release)(I * self)

// The tables name these objects in their parameters, and the objects are defined only after the
// tables. Pointers to an incomplete type are enough until then.
struct Environment;
struct EnvironmentCompletedHandler;
struct ControllerCompletedHandler;
struct Controller;
struct WebView;
struct Settings;
struct WebMessageReceivedHandler;
struct WebMessageReceivedArgs;
struct PermissionRequestedHandler;
struct PermissionRequestedArgs;
struct AddScriptCompletedHandler;
struct EnvironmentOptions;
struct ProcessFailedHandler;
struct ProcessFailedArgs;
struct NewWindowRequestedHandler;
struct NewWindowRequestedArgs;
struct NavigationStartingHandler;
struct NavigationStartingArgs;
struct NavigationCompletedHandler;
struct Controller2;
struct Settings3;
struct Settings6;

// The part all the tables share, with self left untyped. Every table gets its first three slots
// from the same macro, so checking the three offsets here once covers them all.
struct UnknownTable {
    WEBVIEW2_UNKNOWN_SLOTS(void);
};

// The runtime fills this table and we only read it, so it may stop at the one method we call. The
// new controller doesn't come back from that call but later, through the handler's Invoke.
struct EnvironmentTable {
    WEBVIEW2_UNKNOWN_SLOTS(Environment);
    HRESULT(STDMETHODCALLTYPE *CreateCoreWebView2Controller)
    (Environment *self, HWND parentWindow, ControllerCompletedHandler *handler);
};

// We implement this one and the runtime calls it. The result is lent for the length of the call,
// as COM has it for arguments passed in: to keep the environment, Invoke must take its own
// reference, and it should look at errorCode before touching result.
struct EnvironmentCompletedHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(EnvironmentCompletedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (EnvironmentCompletedHandler *self, HRESULT errorCode, Environment *result);
};

// The same shape for the controller, whose get_CoreWebView2 then leads to the web view itself.
struct ControllerCompletedHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(ControllerCompletedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (ControllerCompletedHandler *self, HRESULT errorCode, Controller *result);
};

// Slots 3-25 are this interface's own, 23 in all, and Controller2Table skips exactly that many.
// Entries we never call still hold the place of those after them: dropping get_IsVisible would
// make put_IsVisible call the wrong function.
struct ControllerTable {
    WEBVIEW2_UNKNOWN_SLOTS(Controller);
    HRESULT(STDMETHODCALLTYPE *get_IsVisible)(Controller *self, BOOL *isVisible);
    // webViewHost::fit passes FALSE for a minimized window and leaves the bounds alone, so the
    // last real size stays in force until the window is restored.
    HRESULT(STDMETHODCALLTYPE *put_IsVisible)(Controller *self, BOOL isVisible);
    HRESULT(STDMETHODCALLTYPE *get_Bounds)(Controller *self, RECT *bounds);
    // RECT by value: the x64 convention passes it as a pointer to a caller's copy.
    HRESULT(STDMETHODCALLTYPE *put_Bounds)(Controller *self, RECT bounds);
    HRESULT(STDMETHODCALLTYPE *get_ZoomFactor)(Controller *self, double *zoomFactor);
    HRESULT(STDMETHODCALLTYPE *put_ZoomFactor)(Controller *self, double zoomFactor);
    // The handler is typed Unknown because we never register for this event. A pointer has the
    // same size whatever it points to, so the slot is still right; using the event would first
    // need a handler table of its own.
    HRESULT(STDMETHODCALLTYPE *add_ZoomFactorChanged)
    (Controller *self, Unknown *handler, Token *token);
    // A Token passed by value travels like a plain 64-bit integer, which is why its size is
    // checked at the end.
    HRESULT(STDMETHODCALLTYPE *remove_ZoomFactorChanged)(Controller *self, Token token);
    HRESULT(STDMETHODCALLTYPE *SetBoundsAndZoomFactor)
    (Controller *self, RECT bounds, double zoomFactor);
    HRESULT(STDMETHODCALLTYPE *MoveFocus)(Controller *self, MoveFocusReason reason);
    HRESULT(STDMETHODCALLTYPE *add_MoveFocusRequested)
    (Controller *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_MoveFocusRequested)(Controller *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_GotFocus)(Controller *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_GotFocus)(Controller *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_LostFocus)(Controller *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_LostFocus)(Controller *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_AcceleratorKeyPressed)
    (Controller *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_AcceleratorKeyPressed)(Controller *self, Token token);
    HRESULT(STDMETHODCALLTYPE *get_ParentWindow)(Controller *self, HWND *parentWindow);
    HRESULT(STDMETHODCALLTYPE *put_ParentWindow)(Controller *self, HWND parentWindow);
    HRESULT(STDMETHODCALLTYPE *NotifyParentWindowPositionChanged)(Controller *self);
    // dropWebView calls this while it still holds the web view and the controller, and releases
    // them afterwards. Releasing alone would not be the same: Close is what lets go of the
    // handlers that point back to the host.
    HRESULT(STDMETHODCALLTYPE *Close)(Controller *self);
    // The web view comes with a reference that the caller owns and has to release.
    HRESULT(STDMETHODCALLTYPE *get_CoreWebView2)(Controller *self, WebView **coreWebView2);
};

// This declares the first 46 slots of a longer table, so its sizeof says nothing about the
// runtime's table: use it through the runtime's pointer, and never copy it or build one from it.
struct WebViewTable {
    WEBVIEW2_UNKNOWN_SLOTS(WebView);
    // The later settings are reached from this object by QueryInterface, as Settings3 or
    // Settings6, not by casting the pointer.
    HRESULT(STDMETHODCALLTYPE *get_Settings)(WebView *self, Settings **settings);
    // A string returned through LPWSTR * is allocated by the callee, and the caller frees it with
    // CoTaskMemFree; the host receives such strings in a coString. permissionAsked uses this slot
    // to learn which document is asking, since the request names only an origin.
    HRESULT(STDMETHODCALLTYPE *get_Source)(WebView *self, LPWSTR *uri);
    // Success means that the navigation was accepted, not that the page has loaded. The host's own
    // navigations pass through its NavigationStarting handler too, so an address that
    // library_.opens refuses is cancelled even when it was given here.
    HRESULT(STDMETHODCALLTYPE *Navigate)(WebView *self, LPCWSTR uri);
    HRESULT(STDMETHODCALLTYPE *NavigateToString)(WebView *self, LPCWSTR htmlContent);
    HRESULT(STDMETHODCALLTYPE *add_NavigationStarting)
    (WebView *self, NavigationStartingHandler *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_NavigationStarting)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_ContentLoading)(WebView *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_ContentLoading)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_SourceChanged)(WebView *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_SourceChanged)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_HistoryChanged)(WebView *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_HistoryChanged)(WebView *self, Token token);
    // The first of these events after a start marks the page as shown, which decides whether a
    // later recovery reloads the web view or navigates to the page again.
    HRESULT(STDMETHODCALLTYPE *add_NavigationCompleted)
    (WebView *self, NavigationCompletedHandler *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_NavigationCompleted)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_FrameNavigationStarting)
    (WebView *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_FrameNavigationStarting)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_FrameNavigationCompleted)
    (WebView *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_FrameNavigationCompleted)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_ScriptDialogOpening)
    (WebView *self, Unknown *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_ScriptDialogOpening)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_PermissionRequested)
    (WebView *self, PermissionRequestedHandler *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_PermissionRequested)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *add_ProcessFailed)
    (WebView *self, ProcessFailedHandler *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_ProcessFailed)(WebView *self, Token token);
    // The script applies from the next navigation on, once the handler has been called. addScript
    // therefore pumps messages until that happens or the host is closed, and restart adds all the
    // scripts again before it navigates.
    HRESULT(STDMETHODCALLTYPE *AddScriptToExecuteOnDocumentCreated)
    (WebView *self, LPCWSTR javaScript, AddScriptCompletedHandler *handler);
    HRESULT(STDMETHODCALLTYPE *RemoveScriptToExecuteOnDocumentCreated)(WebView *self, LPCWSTR id);
    HRESULT(STDMETHODCALLTYPE *ExecuteScript)
    (WebView *self, LPCWSTR javaScript, Unknown *handler);
    HRESULT(STDMETHODCALLTYPE *CapturePreview)
    (WebView *self, std::int32_t imageFormat, Unknown *imageStream, Unknown *handler);
    // Brings back the document the web view holds, whatever it is. webViewHost::reload uses it
    // only after a page was shown; before that the document is about:blank.
    HRESULT(STDMETHODCALLTYPE *Reload)(WebView *self);
    // The text must be valid JSON, or the call fails and webViewHost::post returns false. A bare
    // string needs its quotes: "done" with them is a message, done without them is not.
    HRESULT(STDMETHODCALLTYPE *PostWebMessageAsJson)(WebView *self, LPCWSTR webMessageAsJson);
    HRESULT(STDMETHODCALLTYPE *PostWebMessageAsString)(WebView *self, LPCWSTR webMessageAsString);
    HRESULT(STDMETHODCALLTYPE *add_WebMessageReceived)
    (WebView *self, WebMessageReceivedHandler *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_WebMessageReceived)(WebView *self, Token token);
    HRESULT(STDMETHODCALLTYPE *CallDevToolsProtocolMethod)
    (WebView *self, LPCWSTR methodName, LPCWSTR parametersAsJson, Unknown *handler);
    HRESULT(STDMETHODCALLTYPE *get_BrowserProcessId)(WebView *self, UINT32 *value);
    HRESULT(STDMETHODCALLTYPE *get_CanGoBack)(WebView *self, BOOL *canGoBack);
    HRESULT(STDMETHODCALLTYPE *get_CanGoForward)(WebView *self, BOOL *canGoForward);
    HRESULT(STDMETHODCALLTYPE *GoBack)(WebView *self);
    HRESULT(STDMETHODCALLTYPE *GoForward)(WebView *self);
    HRESULT(STDMETHODCALLTYPE *GetDevToolsProtocolEventReceiver)
    (WebView *self, LPCWSTR eventName, Unknown **receiver);
    HRESULT(STDMETHODCALLTYPE *Stop)(WebView *self);
    // Registered last in listen, whose && chain stops at the first add_* call that fails and then
    // returns false.
    HRESULT(STDMETHODCALLTYPE *add_NewWindowRequested)
    (WebView *self, NewWindowRequestedHandler *handler, Token *token);
    HRESULT(STDMETHODCALLTYPE *remove_NewWindowRequested)(WebView *self, Token token);
};

// Twelve slots follow the three of IUnknown, a get and a put for each of six settings. The order
// within a pair matters as much as that of the pairs: a put called in a get's place would pass a
// BOOL where a pointer is expected.
struct SettingsTable {
    WEBVIEW2_UNKNOWN_SLOTS(Settings);
    HRESULT(STDMETHODCALLTYPE *get_IsScriptEnabled)(Settings *self, BOOL *enabled);
    HRESULT(STDMETHODCALLTYPE *put_IsScriptEnabled)(Settings *self, BOOL enabled);
    HRESULT(STDMETHODCALLTYPE *get_IsWebMessageEnabled)(Settings *self, BOOL *enabled);
    HRESULT(STDMETHODCALLTYPE *put_IsWebMessageEnabled)(Settings *self, BOOL enabled);
    HRESULT(STDMETHODCALLTYPE *get_AreDefaultScriptDialogsEnabled)(Settings *self, BOOL *enabled);
    HRESULT(STDMETHODCALLTYPE *put_AreDefaultScriptDialogsEnabled)(Settings *self, BOOL enabled);
    HRESULT(STDMETHODCALLTYPE *get_IsStatusBarEnabled)(Settings *self, BOOL *enabled);
    HRESULT(STDMETHODCALLTYPE *put_IsStatusBarEnabled)(Settings *self, BOOL enabled);
    HRESULT(STDMETHODCALLTYPE *get_AreDevToolsEnabled)(Settings *self, BOOL *enabled);
    HRESULT(STDMETHODCALLTYPE *put_AreDevToolsEnabled)(Settings *self, BOOL enabled);
    HRESULT(STDMETHODCALLTYPE *get_AreDefaultContextMenusEnabled)(Settings *self, BOOL *enabled);
    HRESULT(STDMETHODCALLTYPE *put_AreDefaultContextMenusEnabled)(Settings *self, BOOL enabled);
};

// Both sender and args are lent for the call. Whatever is needed later must be copied out before
// Invoke returns, as received does with the two strings.
struct WebMessageReceivedHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(WebMessageReceivedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (WebMessageReceivedHandler *self, WebView *sender, WebMessageReceivedArgs *args);
};

struct WebMessageReceivedArgsTable {
    WEBVIEW2_UNKNOWN_SLOTS(WebMessageReceivedArgs);
    // The address of the document that sent the message. received hands it to calls_ along with
    // the text, and drops the message if either of the two can't be read.
    HRESULT(STDMETHODCALLTYPE *get_Source)(WebMessageReceivedArgs *self, LPWSTR *source);
    HRESULT(STDMETHODCALLTYPE *get_WebMessageAsJson)(WebMessageReceivedArgs *self, LPWSTR *json);
};

struct PermissionRequestedHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(PermissionRequestedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (PermissionRequestedHandler *self, WebView *sender, PermissionRequestedArgs *args);
};

// Reading the request changes nothing; put_State alone gives an answer. permissionAsked tests the
// kind first and the addresses after it, so other kinds cost no string allocation.
struct PermissionRequestedArgsTable {
    WEBVIEW2_UNKNOWN_SLOTS(PermissionRequestedArgs);
    HRESULT(STDMETHODCALLTYPE *get_Uri)(PermissionRequestedArgs *self, LPWSTR *uri);
    HRESULT(STDMETHODCALLTYPE *get_PermissionKind)
    (PermissionRequestedArgs *self, PermissionKind *kind);
    HRESULT(STDMETHODCALLTYPE *get_IsUserInitiated)(PermissionRequestedArgs *self, BOOL *user);
    HRESULT(STDMETHODCALLTYPE *get_State)(PermissionRequestedArgs *self, PermissionState *state);
    HRESULT(STDMETHODCALLTYPE *put_State)(PermissionRequestedArgs *self, PermissionState state);
};

// The id names the script for RemoveScriptToExecuteOnDocumentCreated. The host ignores both
// arguments and only notes that the call came, so a failed registration ends the wait in addScript
// as well.
struct AddScriptCompletedHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(AddScriptCompletedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (AddScriptCompletedHandler *self, HRESULT errorCode, LPCWSTR id);
};

// Recovery can show a dialog or wait for a new web view, which mustn't happen inside this call:
// the handler queues it with dispatch and returns.
struct ProcessFailedHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(ProcessFailedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (ProcessFailedHandler *self, WebView *sender, ProcessFailedArgs *args);
};

struct ProcessFailedArgsTable {
    WEBVIEW2_UNKNOWN_SLOTS(ProcessFailedArgs);
    HRESULT(STDMETHODCALLTYPE *get_ProcessFailedKind)
    (ProcessFailedArgs *self, ProcessFailedKind *kind);
};

struct NewWindowRequestedHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(NewWindowRequestedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (NewWindowRequestedHandler *self, WebView *sender, NewWindowRequestedArgs *args);
};

// As the table ends at slot 8, the two slots after it can't be called through this declaration.
struct NewWindowRequestedArgsTable {
    WEBVIEW2_UNKNOWN_SLOTS(NewWindowRequestedArgs);
    HRESULT(STDMETHODCALLTYPE *get_Uri)(NewWindowRequestedArgs *self, LPWSTR *uri);
    HRESULT(STDMETHODCALLTYPE *put_NewWindow)(NewWindowRequestedArgs *self, WebView *newWindow);
    HRESULT(STDMETHODCALLTYPE *get_NewWindow)(NewWindowRequestedArgs *self, WebView **newWindow);
    // newWindowAsked sets this to TRUE before it reads the address, so that no window of the
    // control's own opens even if get_Uri then fails.
    HRESULT(STDMETHODCALLTYPE *put_Handled)(NewWindowRequestedArgs *self, BOOL handled);
    HRESULT(STDMETHODCALLTYPE *get_Handled)(NewWindowRequestedArgs *self, BOOL *handled);
    // The isUserInitiated template calls this slot by name on whichever args object it gets, so
    // its name and signature must match the one in NavigationStartingArgsTable. The position may
    // differ: it is 8 here and 4 there.
    HRESULT(STDMETHODCALLTYPE *get_IsUserInitiated)(NewWindowRequestedArgs *self, BOOL *user);
};

struct NavigationStartingHandlerTable {
    WEBVIEW2_UNKNOWN_SLOTS(NavigationStartingHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (NavigationStartingHandler *self, WebView *sender, NavigationStartingArgs *args);
};

// The decision has to be made within Invoke, since the navigation goes on when it returns.
struct NavigationStartingArgsTable {
    WEBVIEW2_UNKNOWN_SLOTS(NavigationStartingArgs);
    HRESULT(STDMETHODCALLTYPE *get_Uri)(NavigationStartingArgs *self, LPWSTR *uri);
    HRESULT(STDMETHODCALLTYPE *get_IsUserInitiated)(NavigationStartingArgs *self, BOOL *user);
    HRESULT(STDMETHODCALLTYPE *get_IsRedirected)(NavigationStartingArgs *self, BOOL *redirected);
    HRESULT(STDMETHODCALLTYPE *get_RequestHeaders)(NavigationStartingArgs *self, Unknown **headers);
    HRESULT(STDMETHODCALLTYPE *get_Cancel)(NavigationStartingArgs *self, BOOL *cancel);
    // navigationStarting cancels when the address can't be read or isn't one that library_.opens
    // accepts; leaving the flag untouched lets the page load.
    HRESULT(STDMETHODCALLTYPE *put_Cancel)(NavigationStartingArgs *self, BOOL cancel);
};

// Its arguments are never read.
struct NavigationCompletedHandlerTable {
    // Args is typed Unknown so that no table has to be declared for it.
    WEBVIEW2_UNKNOWN_SLOTS(NavigationCompletedHandler);
    HRESULT(STDMETHODCALLTYPE *Invoke)
    (NavigationCompletedHandler *self, WebView *sender, Unknown *args);
};

// The interfaces below extend one we declared; the slots they inherit stay opaque here.
struct Controller2Table {
    WEBVIEW2_UNKNOWN_SLOTS(Controller2);
    // ControllerTable has 26 slots, three of them IUnknown's: 26 - 3 = 23 to skip, and the next
    // slot is 26. The array only fills space; to call a controller method, use a Controller
    // pointer.
    void *controllerSlots[23]; // 3-25
    HRESULT(STDMETHODCALLTYPE *get_DefaultBackgroundColor)(Controller2 *self, Color *color);
    HRESULT(STDMETHODCALLTYPE *put_DefaultBackgroundColor)(Controller2 *self, Color color);
};

struct Settings3Table {
    WEBVIEW2_UNKNOWN_SLOTS(Settings3);
    // More than the 18 that Settings itself adds: its full table has 21 slots, and the version
    // between it and Settings3 adds two more, 21 and 22. The first slot of our own here is
    // therefore 23.
    void *settingsSlots[20]; // 3-22
    HRESULT(STDMETHODCALLTYPE *get_AreBrowserAcceleratorKeysEnabled)(Settings3 *self, BOOL *on);
    HRESULT(STDMETHODCALLTYPE *put_AreBrowserAcceleratorKeysEnabled)(Settings3 *self, BOOL on);
};

struct Settings6Table {
    WEBVIEW2_UNKNOWN_SLOTS(Settings6);
    // The 20 skipped in Settings3Table, the two that Settings3 adds (23 and 24) and six from the
    // versions between, 25-30, make 28.
    void *settingsSlots[28]; // 3-30
    HRESULT(STDMETHODCALLTYPE *get_IsSwipeNavigationEnabled)(Settings6 *self, BOOL *on);
    HRESULT(STDMETHODCALLTYPE *put_IsSwipeNavigationEnabled)(Settings6 *self, BOOL on);
};

// The options object we hand to the runtime: the runtime may call any of its slots.
struct EnvironmentOptionsTable {
    // Since the runtime is the caller here, every slot needs a real function and none may be left
    // null.
    WEBVIEW2_UNKNOWN_SLOTS(EnvironmentOptions);
    // The roles are reversed for the string: our function allocates it with CoTaskMemAlloc and the
    // runtime frees it. A pointer to a literal or to a member's buffer would be freed as if it
    // came from that allocator.
    HRESULT(STDMETHODCALLTYPE *get_AdditionalBrowserArguments)
    (EnvironmentOptions *self, LPWSTR *value);
    HRESULT(STDMETHODCALLTYPE *put_AdditionalBrowserArguments)
    (EnvironmentOptions *self, LPCWSTR value);
    HRESULT(STDMETHODCALLTYPE *get_Language)(EnvironmentOptions *self, LPWSTR *value);
    HRESULT(STDMETHODCALLTYPE *put_Language)(EnvironmentOptions *self, LPCWSTR value);
    HRESULT(STDMETHODCALLTYPE *get_TargetCompatibleBrowserVersion)
    (EnvironmentOptions *self, LPWSTR *value);
    HRESULT(STDMETHODCALLTYPE *put_TargetCompatibleBrowserVersion)
    (EnvironmentOptions *self, LPCWSTR value);
    HRESULT(STDMETHODCALLTYPE *get_AllowSingleSignOnUsingOSPrimaryAccount)
    (EnvironmentOptions *self, BOOL *allow);
    HRESULT(STDMETHODCALLTYPE *put_AllowSingleSignOnUsingOSPrimaryAccount)
    (EnvironmentOptions *self, BOOL allow);
};

#undef WEBVIEW2_UNKNOWN_SLOTS

// A COM object as the runtime sees it: a pointer to its table.
#define WEBVIEW2_OBJECT(I)                                                                         \
    struct I {                                                                                     \
        const I##Table *table;                                                                     \
    }
// Each line completes a type declared at the top and needs its table defined above under the
// matching name: Environment finds EnvironmentTable. A call names the object twice, once to find
// the function and once as self: environment->table->Release(environment).
WEBVIEW2_OBJECT(Environment);
WEBVIEW2_OBJECT(EnvironmentCompletedHandler);
WEBVIEW2_OBJECT(ControllerCompletedHandler);
// For the runtime's objects this is only the visible front of something larger, so they are
// handled by pointer and never created or copied by value.
WEBVIEW2_OBJECT(Controller);
WEBVIEW2_OBJECT(WebView);
WEBVIEW2_OBJECT(Settings);
// An object we implement may carry more data, but the table pointer must stay at offset 0, because
// that is where the runtime looks for it.
WEBVIEW2_OBJECT(WebMessageReceivedHandler);
WEBVIEW2_OBJECT(WebMessageReceivedArgs);
WEBVIEW2_OBJECT(PermissionRequestedHandler);
WEBVIEW2_OBJECT(PermissionRequestedArgs);
WEBVIEW2_OBJECT(AddScriptCompletedHandler);
WEBVIEW2_OBJECT(EnvironmentOptions);
WEBVIEW2_OBJECT(ProcessFailedHandler);
WEBVIEW2_OBJECT(ProcessFailedArgs);
WEBVIEW2_OBJECT(NewWindowRequestedHandler);
WEBVIEW2_OBJECT(NewWindowRequestedArgs);
WEBVIEW2_OBJECT(NavigationStartingHandler);
WEBVIEW2_OBJECT(NavigationStartingArgs);
WEBVIEW2_OBJECT(NavigationCompletedHandler);
// An extended interface is a type of its own here, unrelated to Controller for the compiler.
// QueryInterface yields the pointer, or fails on a runtime that lacks the interface.
WEBVIEW2_OBJECT(Controller2);
WEBVIEW2_OBJECT(Settings3);
WEBVIEW2_OBJECT(Settings6);
#undef WEBVIEW2_OBJECT

// The position of every slot we use, and the number of slots declared, as the runtime has them.
#define WEBVIEW2_SLOT(T, slot, n) static_assert(offsetof(T, slot) == (n) * sizeof(void *))
// The offsets catch a slot missing or added before a checked one; the size catches it after the
// last of them. On x64 a table of 26 slots must measure 26 * 8 = 208 bytes. A slot newly put to
// use needs a WEBVIEW2_SLOT line of its own.
#define WEBVIEW2_SLOTS(T, n) static_assert(sizeof(T) == (n) * sizeof(void *))

WEBVIEW2_SLOT(UnknownTable, QueryInterface, 0);
WEBVIEW2_SLOT(UnknownTable, AddRef, 1);
WEBVIEW2_SLOT(UnknownTable, Release, 2);

// "Of 8" is the length of the runtime's full table; here and below, such a note marks a table that
// we cut short.
WEBVIEW2_SLOTS(EnvironmentTable, 4); // of 8
WEBVIEW2_SLOT(EnvironmentTable, CreateCoreWebView2Controller, 3);

WEBVIEW2_SLOTS(EnvironmentCompletedHandlerTable, 4);
WEBVIEW2_SLOT(EnvironmentCompletedHandlerTable, Invoke, 3);

WEBVIEW2_SLOTS(ControllerCompletedHandlerTable, 4);
WEBVIEW2_SLOT(ControllerCompletedHandlerTable, Invoke, 3);

// Three from IUnknown and 23 of its own. If this number changes, controllerSlots must change with
// it.
WEBVIEW2_SLOTS(ControllerTable, 26);
WEBVIEW2_SLOT(ControllerTable, put_IsVisible, 4);
WEBVIEW2_SLOT(ControllerTable, put_Bounds, 6);
WEBVIEW2_SLOT(ControllerTable, MoveFocus, 12);
WEBVIEW2_SLOT(ControllerTable, NotifyParentWindowPositionChanged, 23);
WEBVIEW2_SLOT(ControllerTable, Close, 24);
WEBVIEW2_SLOT(ControllerTable, get_CoreWebView2, 25);

WEBVIEW2_SLOTS(WebViewTable, 46); // of 61
WEBVIEW2_SLOT(WebViewTable, get_Settings, 3);
WEBVIEW2_SLOT(WebViewTable, get_Source, 4);
WEBVIEW2_SLOT(WebViewTable, Navigate, 5);
WEBVIEW2_SLOT(WebViewTable, add_NavigationStarting, 7);
// Counted from the table: four methods at 3-6, the NavigationStarting pair at 7-8, then three more
// pairs at 9-14, which puts this one at 15.
WEBVIEW2_SLOT(WebViewTable, add_NavigationCompleted, 15);
WEBVIEW2_SLOT(WebViewTable, add_PermissionRequested, 23);
WEBVIEW2_SLOT(WebViewTable, add_ProcessFailed, 25);
WEBVIEW2_SLOT(WebViewTable, AddScriptToExecuteOnDocumentCreated, 27);
WEBVIEW2_SLOT(WebViewTable, Reload, 31);
WEBVIEW2_SLOT(WebViewTable, PostWebMessageAsJson, 32);
WEBVIEW2_SLOT(WebViewTable, add_WebMessageReceived, 34);
// The highest slot the host calls in this table; its remove_* partner at 45 closes the declared
// part.
WEBVIEW2_SLOT(WebViewTable, add_NewWindowRequested, 44);
WEBVIEW2_SLOT(WebViewTable, remove_NewWindowRequested, 45);

// Three plus twelve; the runtime's other six, 15-20, are among those that Settings3Table and
// Settings6Table skip.
WEBVIEW2_SLOTS(SettingsTable, 15); // of 21
WEBVIEW2_SLOT(SettingsTable, put_AreDevToolsEnabled, 12);
WEBVIEW2_SLOT(SettingsTable, put_AreDefaultContextMenusEnabled, 14);

WEBVIEW2_SLOTS(WebMessageReceivedHandlerTable, 4);
WEBVIEW2_SLOT(WebMessageReceivedHandlerTable, Invoke, 3);

WEBVIEW2_SLOTS(WebMessageReceivedArgsTable, 5); // of 6
WEBVIEW2_SLOT(WebMessageReceivedArgsTable, get_Source, 3);
WEBVIEW2_SLOT(WebMessageReceivedArgsTable, get_WebMessageAsJson, 4);

WEBVIEW2_SLOTS(PermissionRequestedHandlerTable, 4);
WEBVIEW2_SLOT(PermissionRequestedHandlerTable, Invoke, 3);

WEBVIEW2_SLOTS(PermissionRequestedArgsTable, 8); // of 9
WEBVIEW2_SLOT(PermissionRequestedArgsTable, get_PermissionKind, 4);
WEBVIEW2_SLOT(PermissionRequestedArgsTable, put_State, 7);

WEBVIEW2_SLOTS(ProcessFailedHandlerTable, 4);
WEBVIEW2_SLOT(ProcessFailedHandlerTable, Invoke, 3);

WEBVIEW2_SLOTS(ProcessFailedArgsTable, 4);
WEBVIEW2_SLOT(ProcessFailedArgsTable, get_ProcessFailedKind, 3);

WEBVIEW2_SLOTS(NewWindowRequestedHandlerTable, 4);
WEBVIEW2_SLOT(NewWindowRequestedHandlerTable, Invoke, 3);

WEBVIEW2_SLOTS(NewWindowRequestedArgsTable, 9); // of 11
WEBVIEW2_SLOT(NewWindowRequestedArgsTable, get_Uri, 3);
WEBVIEW2_SLOT(NewWindowRequestedArgsTable, put_Handled, 6);
WEBVIEW2_SLOT(NewWindowRequestedArgsTable, get_IsUserInitiated, 8);

WEBVIEW2_SLOTS(NavigationStartingHandlerTable, 4);
WEBVIEW2_SLOT(NavigationStartingHandlerTable, Invoke, 3);

WEBVIEW2_SLOTS(NavigationStartingArgsTable, 9); // of 10
WEBVIEW2_SLOT(NavigationStartingArgsTable, get_Uri, 3);
WEBVIEW2_SLOT(NavigationStartingArgsTable, get_IsUserInitiated, 4);
WEBVIEW2_SLOT(NavigationStartingArgsTable, put_Cancel, 8);

WEBVIEW2_SLOTS(NavigationCompletedHandlerTable, 4);
WEBVIEW2_SLOT(NavigationCompletedHandlerTable, Invoke, 3);

// 3 + 23 + 2: a wrong length of the opaque array shows up here as well as in the offset below.
WEBVIEW2_SLOTS(Controller2Table, 28);
WEBVIEW2_SLOT(Controller2Table, put_DefaultBackgroundColor, 27);

WEBVIEW2_SLOTS(Settings3Table, 25);
WEBVIEW2_SLOT(Settings3Table, put_AreBrowserAcceleratorKeysEnabled, 24);

// 3 + 28 + 2, with the last slot at 32.
WEBVIEW2_SLOTS(Settings6Table, 33);
WEBVIEW2_SLOT(Settings6Table, put_IsSwipeNavigationEnabled, 32);

WEBVIEW2_SLOTS(AddScriptCompletedHandlerTable, 4);
WEBVIEW2_SLOT(AddScriptCompletedHandlerTable, Invoke, 3);

// All of the interface, 3 + 8, since we supply this table and a short one would send the runtime
// past its end.
WEBVIEW2_SLOTS(EnvironmentOptionsTable, 11);
WEBVIEW2_SLOT(EnvironmentOptionsTable, get_AdditionalBrowserArguments, 3);
WEBVIEW2_SLOT(EnvironmentOptionsTable, get_TargetCompatibleBrowserVersion, 7);
WEBVIEW2_SLOT(EnvironmentOptionsTable, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);

#undef WEBVIEW2_SLOT
#undef WEBVIEW2_SLOTS

// The ABI facts the tables rely on.
static_assert(sizeof(Token) == 8 && alignof(Token) == 8);
// The runtime writes four bytes through a pointer to one of these. A narrower enum would let that
// write spill over the variable's neighbours.
static_assert(sizeof(PermissionKind) == 4 && sizeof(MoveFocusReason) == 4 &&
              sizeof(ProcessFailedKind) == 4);
// BOOL is an int and not C++'s one-byte bool, so a bool * must never be passed to a get_* slot.
// RECT is four 32-bit values.
static_assert(sizeof(BOOL) == 4 && sizeof(RECT) == 16 && sizeof(GUID) == 16);
// With A at 0 and B at 3 in four bytes there is no padding, so the struct goes by value as a
// single 32-bit unit.
static_assert(sizeof(Color) == 4 && offsetof(Color, A) == 0 && offsetof(Color, B) == 3);

} // namespace webview2
