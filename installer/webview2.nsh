; Whether this computer has a WebView2 runtime Reelkeep.exe starts, found where the program's
; loader looks: a browser folder set by policy or by the variable, which alone counts when set;
; otherwise the folder the updater records for the Evergreen runtime or a preview channel of
; the browser (for the machine in the 32-bit view and for the user), each naming a version
; folder that holds the runtime's DLL, and the installed version's folder beside it.

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define WEBVIEW2_STATE_KEY "Software\Microsoft\EdgeUpdate\ClientState"
!define WEBVIEW2_CLIENTS_KEY "Software\Microsoft\EdgeUpdate\Clients"
!define WEBVIEW2_POLICY_KEY "Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
!define WEBVIEW2_FOLDER_VARIABLE "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"
!define WEBVIEW2_DLL "EBWebView\x64\EmbeddedBrowserWebView.dll"
; The program whose policy counts, besides the one for every program ("*").
!define WEBVIEW2_PROGRAM "Reelkeep.exe"
; Older runtimes lack what the program calls.
!define WEBVIEW2_MINIMUM "86.0.616.0"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

; Sets $3 to 1 when the version folder $0 holds a runtime the program accepts: an absolute
; folder named after a recent enough version.
Function webview2CheckFolder
  StrCpy $2 $0 1 1
  StrCpy $4 $0 2
  ${If} $2 != ":"
  ${AndIf} $4 != "\\"
    Return
  ${EndIf}
  ${GetFileName} $0 $2
  ${VersionCompare} $2 "${WEBVIEW2_MINIMUM}" $2
  ${If} $2 != 2
  ${AndIf} ${FileExists} "$0\${WEBVIEW2_DLL}"
    StrCpy $3 1
  ${EndIf}
FunctionEnd

; The folder the updater names for channel CLIENT and, as the program also tries, the installed
; version's folder beside it.
!macro webview2CheckRoot ROOT CLIENT
  ReadRegStr $0 ${ROOT} "${WEBVIEW2_STATE_KEY}\${CLIENT}" "EBWebView"
  ${If} $0 != ""
    Call webview2CheckFolder
    ReadRegStr $1 ${ROOT} "${WEBVIEW2_CLIENTS_KEY}\${CLIENT}" "pv"
    ${If} $1 != ""
      ${GetParent} $0 $0
      StrCpy $0 "$0\$1"
      Call webview2CheckFolder
    ${EndIf}
  ${EndIf}
!macroend

; The Evergreen runtime, then the beta, dev and canary channels.
!macro webview2CheckChannels ROOT
  !insertmacro webview2CheckRoot ${ROOT} "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
  !insertmacro webview2CheckRoot ${ROOT} "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
  !insertmacro webview2CheckRoot ${ROOT} "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
  !insertmacro webview2CheckRoot ${ROOT} "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
!macroend

; The browser folder a policy root sets for the program, or for every program, into $0.
!macro webview2ReadPolicy ROOT
  ${If} $0 == ""
    ReadRegStr $0 ${ROOT} "${WEBVIEW2_POLICY_KEY}" "${WEBVIEW2_PROGRAM}"
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $0 ${ROOT} "${WEBVIEW2_POLICY_KEY}" "*"
  ${EndIf}
!macroend

; Sets $3 to 1 when the browser folder $0 (relative to the program's folder $5) holds a runtime:
; a fixed-version runtime, never one of the browser's own folders.
Function webview2CheckBrowserFolder
  StrCpy $2 $0 1 1
  StrCpy $4 $0 2
  ${If} $2 != ":"
  ${AndIf} $4 != "\\"
    StrCpy $0 "$5\$0"
  ${EndIf}
  GetFullPathName $0 $0
  StrCpy $1 "$0\"
  StrLen $4 $1
  StrCpy $2 0
  ${Do}
    ${If} $2 >= $4
      ${Break}
    ${EndIf}
    StrCpy $6 $1 18 $2
    ${If} $6 == "\edge\application\"
      Return
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  ${If} ${FileExists} "$0\${WEBVIEW2_DLL}"
  ${AndIfNot} ${FileExists} "$0\${WEBVIEW2_DLL}\*.*"
    StrCpy $3 1
  ${EndIf}
FunctionEnd

; Takes the program's folder from the stack and leaves 1 there when a runtime is found, else 0;
; registers are kept.
Function webview2Installed
  Exch $5
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $6
  StrCpy $3 0
  StrCpy $0 ""
  !insertmacro webview2ReadPolicy HKLM
  !insertmacro webview2ReadPolicy HKCU
  ${If} $0 == ""
    ReadEnvStr $0 ${WEBVIEW2_FOLDER_VARIABLE}
  ${EndIf}
  ${If} $0 != ""
    Call webview2CheckBrowserFolder
  ${Else}
    SetRegView 32
    !insertmacro webview2CheckChannels HKLM
    SetRegView default
    !insertmacro webview2CheckChannels HKCU
  ${EndIf}
  StrCpy $5 $3
  Pop $6
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  Exch $5
FunctionEnd
