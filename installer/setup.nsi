; Reelkeep Desktop's installer: the studio layout (Reelkeep.exe beside resources\app and
; resources\bin) for the current user, a Start menu entry, an entry in Settings > Apps, and an
; uninstaller that takes away what was installed and nothing of the user's.
;
; installer/package.py builds it; makensis gets
;   VERSION  the version (three numbers), OUTFILE  the installer to write,
;   ICON     the program's icon,            FILES    the layout's files, written by package.py
;            as the macro installLayout and the list the uninstaller works from.

Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include webview2.nsh

!define PRODUCT "Reelkeep Desktop"
!define PUBLISHER "Reelkeep Software"
!define PROGRAM "Reelkeep.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ReelkeepDesktop"
; The list of what was installed, in the program's folder; the uninstaller and the next
; version's installer delete what it names.
!define INSTALLED_LIST "installed-files.txt"
!include "${FILES}"
; What a silent run leaves for its caller when Reelkeep is still running from the folder.
!define EXIT_RUNNING 2

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An earlier install is upgraded where it is, unless /D= names another folder.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright Reelkeep Software"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "Stop setting up ${PRODUCT}? Nothing has been installed yet."
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TITLE "Reelkeep Desktop ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Reelkeep Desktop keeps your match videos and their timelines in one \
library on this computer.$\r$\n$\r$\nIt installs for you alone and needs no administrator. If an \
earlier version is here, it is updated in place; your library and settings stay as they are."
!insertmacro MUI_PAGE_WELCOME
Page custom runtimePage
!define MUI_PAGE_HEADER_TEXT "Where should Reelkeep Desktop go?"
!define MUI_PAGE_HEADER_SUBTEXT "The program's folder. Your library is kept elsewhere."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Reelkeep Desktop goes into the folder below. Your library \
lives in its own folder (Videos\Reelkeep unless you chose another), not here."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Program folder"
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "Shortcuts"
!define MUI_PAGE_HEADER_SUBTEXT "Reelkeep Desktop is always in the Start menu."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Tick the desktop shortcut if you want one as well."
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "Put Reelkeep Desktop in:"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "Installing Reelkeep Desktop"
!define MUI_PAGE_HEADER_SUBTEXT "This takes a few seconds."
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "Reelkeep Desktop is installed"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "You'll find it in the Start menu."
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Reelkeep Desktop is ready"
!define MUI_FINISHPAGE_TEXT "Open it from the Start menu whenever you like. The first time, it \
makes your library under Videos\Reelkeep."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Run Reelkeep Desktop"
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "Remove Reelkeep Desktop"
!define MUI_PAGE_HEADER_SUBTEXT "The program leaves this computer."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Your library and settings are kept; only the program is removed."
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Removing from:"
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_TEXT "Removing Reelkeep Desktop"
!define MUI_PAGE_HEADER_SUBTEXT "This takes a few seconds."
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "Reelkeep Desktop is removed"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "Your library and settings are still where they were."
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The runtime page: shown only when the program would not find the WebView2 runtime. Nothing is
; downloaded here; the link opens Microsoft's page in the browser.
Function runtimePage
  Call webview2Installed
  Pop $0
  ${If} $0 == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Microsoft Edge WebView2 is missing" \
    "Reelkeep shows your library through it."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 52u "Reelkeep needs the Microsoft Edge WebView2 Runtime, which \
comes with Windows 10 and 11, and this computer doesn't seem to have it.$\r$\n$\r$\nYou can go \
on installing. Before you open Reelkeep, install the free $\"Evergreen$\" runtime from:"
  Pop $0
  ${NSD_CreateLink} 0 56u 100% 12u "${WEBVIEW2_DOWNLOAD}"
  Pop $0
  ${NSD_OnClick} $0 openRuntimeDownload
  nsDialogs::Show
FunctionEnd

Function openRuntimeDownload
  Pop $0
  ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
FunctionEnd

; Removing the program file is the check that Reelkeep is not running from the folder: Windows
; refuses while it runs, and once it is gone nobody can start it from here until the new one is
; in place. Nothing else has been touched when the user cancels (or a silent run ends).
!macro refuseWhileRunning
  ${Do}
    ClearErrors
    ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
      ${Break}
    ${EndIf}
    Delete "$INSTDIR\${PROGRAM}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Reelkeep is open from \
$INSTDIR.$\r$\n$\r$\nClose every Reelkeep window, then choose Retry." /SD IDCANCEL IDCANCEL`
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
  ${Loop}
!macroend

; Deletes what the list of an install in $INSTDIR names: files, then its own folders (deepest
; first, each only when empty). Anything the user added stays, and so do the folders holding it.
!macro defineRemoveInstalled PREFIX
Function ${PREFIX}removeInstalled
  ClearErrors
  FileOpen $0 "$INSTDIR\${INSTALLED_LIST}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileReadUTF16LE $0 $1
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    StrCpy $1 $1 -2
    StrCpy $2 $1 "" -1
    ${If} $2 == "\"
      StrCpy $1 $1 -1
      RMDir "$INSTDIR\$1"
    ${ElseIf} $1 != ""
      Delete "$INSTDIR\$1"
    ${EndIf}
  ${Loop}
  FileClose $0
  Delete "$INSTDIR\${INSTALLED_LIST}"
FunctionEnd
!macroend
!insertmacro defineRemoveInstalled ""
!insertmacro defineRemoveInstalled "un."

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "The Start menu"
  SectionIn RO
  !insertmacro refuseWhileRunning
  ; An upgrade first takes away the files the earlier version put here, so none it no longer
  ; ships is left behind (a page file would keep reaching the library).
  Call removeInstalled
  !insertmacro installLayout
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$\"$INSTDIR$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "The desktop"
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
SectionEnd

Section "Uninstall"
  !insertmacro refuseWhileRunning
  Call un.removeInstalled
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
