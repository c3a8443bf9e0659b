; Whether this computer has the WebView2 runtime Reelkeep.exe starts: the registry values its
; loader reads (the Evergreen runtime's folder as its updater records it, for the machine in the
; 32-bit view and for the user), each naming a version folder that holds the runtime's DLL.

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_STATE_KEY "Software\Microsoft\EdgeUpdate\ClientState\${WEBVIEW2_CLIENT}"
!define WEBVIEW2_CLIENTS_KEY "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}"
; Older runtimes lack what the program calls.
!define WEBVIEW2_MINIMUM "86.0.616.0"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

; Sets $3 to 1 when the version folder $0 holds a runtime the program accepts.
Function webview2CheckFolder
  ${GetFileName} $0 $2
  ${VersionCompare} $2 "${WEBVIEW2_MINIMUM}" $2
  ${If} $2 != 2
  ${AndIf} ${FileExists} "$0\EBWebView\x64\EmbeddedBrowserWebView.dll"
    StrCpy $3 1
  ${EndIf}
FunctionEnd

; The folder the updater names and, as the program also tries, the installed version's folder
; beside it.
!macro webview2CheckRoot ROOT
  ReadRegStr $0 ${ROOT} "${WEBVIEW2_STATE_KEY}" "EBWebView"
  ${If} $0 != ""
    Call webview2CheckFolder
    ReadRegStr $1 ${ROOT} "${WEBVIEW2_CLIENTS_KEY}" "pv"
    ${If} $1 != ""
      ${GetParent} $0 $0
      StrCpy $0 "$0\$1"
      Call webview2CheckFolder
    ${EndIf}
  ${EndIf}
!macroend

; Leaves 1 on the stack when a runtime is found, else 0; registers are kept.
Function webview2Installed
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  SetRegView 32
  !insertmacro webview2CheckRoot HKLM
  SetRegView default
  !insertmacro webview2CheckRoot HKCU
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
