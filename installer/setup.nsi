; Reelkeep Desktop's installer: the studio layout (Reelkeep.exe beside resources\app and
; resources\bin) for the current user, a Start menu entry, an entry in Settings > Apps, and an
; uninstaller that takes away what was installed and nothing of the user's.
;
; installer/package.py builds it; makensis gets
;   VERSION  the version (three numbers), OUTFILE  the installer to write,
;   ICON     the program's icon,            FILES    the layout's files, written by package.py
;            as the macros stageLayout and forEachShippedName, the list the uninstaller works
;            from (NEW_LIST) and the length of the longest name (LONGEST_NAME),
; and, when the files are signed, SIGN_UNINSTALLER: the command that signs a file in place,
; which makensis runs on the uninstaller before it goes into the installer.
;
; An install never leaves a half-made program behind: every file is first written into a
; staging folder inside the program's folder, then the earlier version's files are moved aside
; and the new ones renamed into place (both within one volume), and only then is the earlier
; version deleted. A failure at any step moves everything back, so the earlier version, its
; entry and its uninstaller stay as they were, and ends with an exit code of its own.

Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user
; A file that cannot be written fails the install; it is never skipped.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include webview2.nsh

!define PRODUCT "Reelkeep Desktop"
!define PUBLISHER "Reelkeep Software"
!define PROGRAM "Reelkeep.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ReelkeepDesktop"
; The program sets the same one at start-up, so that its windows and the shortcuts group as one.
!define APP_USER_MODEL_ID "ReelkeepSoftware.ReelkeepDesktop"
; The list of what was installed, in the program's folder; the uninstaller and the next
; version's installer delete what it names.
!define INSTALLED_LIST "installed-files.txt"
!include "${FILES}"
; Inside the program's folder, so that every move is a rename within one volume.
!define STAGE_FOLDER ".setup-new"
!define REPLACED_FOLDER ".setup-old"
; Where a silent run tells what it could not say in a window; the README names it.
!define LOG "$TEMP\Reelkeep-Desktop-Setup.log"
; Tells the uninstaller's copy to finish the quiet uninstall once the process it names has ended.
!define AFTER_SWITCH "/AFTER="
; Tells an older installer that replacing a newer install is meant.
!define DOWNGRADE_SWITCH "/ALLOWDOWNGRADE"

; Exit codes; 1 (cancelled by the user) and 2 (stopped for another reason) are NSIS's own.
!define EXIT_RUNNING 3
!define EXIT_FILE 4
!define EXIT_DOWNGRADE 5
!define EXIT_FOLDER 6
!define EXIT_OTHER_INSTALL 7

; The Windows Installer package's (installer/reelkeep.wxs): it installs for every user, this
; installer for one, and the two never install side by side.
!define MSI_UPGRADE_CODE "{6B1E4F0C-3C52-4B6E-9A5F-2D7C1E0A9B41}"

!ifdef SIGN_UNINSTALLER
  !uninstfinalize `${SIGN_UNINSTALLER} "%1"` = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An earlier install is upgraded where it is, unless another folder is chosen.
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

Var stage          ; the staging folder of this run
Var replaced       ; where the earlier version's files wait until the new ones are in place
Var committing     ; 1 once files are being moved in the program's folder
Var madeFolder     ; 1 when this run made the program's folder
Var failure        ; the exit code of the failure being handled
Var runtimeFound   ; 1 when the program will find a WebView2 runtime
Var previous       ; the folder of an install the entry names, if any
Var previousVersion
Var installedSize  ; in KB, what this version installs
Var newList        ; the lists of the version being put in place and of the one before it
Var oldList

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
lives in its own folder (Videos\Reelkeep unless you chose another), not here. If you choose \
another folder than the one it is installed in now, it is removed from there first; anything \
you added there stays."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Program folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE folderPageLeave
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
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "Reelkeep Desktop was not installed"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "Nothing was changed: an earlier version stays as it was."
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Reelkeep Desktop is ready"
!define MUI_FINISHPAGE_TEXT "Open it from the Start menu whenever you like. The first time, it \
makes your library under Videos\Reelkeep."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Run Reelkeep Desktop"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW finishPageShow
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

; What the user reads when the runtime is missing, on the runtime page and the finish page.
!define RUNTIME_MISSING_TEXT "Reelkeep needs the Microsoft Edge WebView2 Runtime, which comes \
with Windows 10 and 11, and this computer doesn't seem to have it."

; --- Messages and logging -------------------------------------------------------------------

; Adds a line to the log when the run is silent.
!macro defineLogLine PREFIX
Function ${PREFIX}logLine
  Exch $0
  Push $1
  IfSilent 0 done
    ClearErrors
    FileOpen $1 "${LOG}" a
    IfErrors done
    FileSeek $1 0 END
    FileWriteUTF16LE /BOM $1 "${PRODUCT} ${VERSION}: $0$\r$\n"
    FileClose $1
  done:
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro defineLogLine ""
!insertmacro defineLogLine "un."

; Tells why the run stops (a box, or the log when silent) and ends it with CODE, before anything
; was changed.
!macro stopEarly PREFIX CODE TEXT
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  Push "${TEXT}"
  Call ${PREFIX}logLine
  SetErrorLevel ${CODE}
  Quit
!macroend

; Fails the install with CODE: .onInstFailed puts everything back.
!macro fail CODE TEXT
  StrCpy $failure ${CODE}
  DetailPrint "${TEXT}"
  Push "${TEXT}"
  Call logLine
  Abort
!macroend

; --- Small helpers --------------------------------------------------------------------------

; Whether Reelkeep is running from the folder on the stack: Windows refuses to open a running
; program for writing. Leaves 1 or 0.
!macro defineProgramRunning PREFIX
Function ${PREFIX}programRunning
  Exch $0
  Push $1
  ${If} ${FileExists} "$0\${PROGRAM}"
    ClearErrors
    FileOpen $1 "$0\${PROGRAM}" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $1
      StrCpy $0 0
    ${EndIf}
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro defineProgramRunning ""
!insertmacro defineProgramRunning "un."

; Asks the user to close Reelkeep while it runs from FOLDER; a cancel (the answer of a silent
; run) runs FAILED.
!macro waitWhileRunning PREFIX FOLDER FAILED
  ${Do}
    Push "${FOLDER}"
    Call ${PREFIX}programRunning
    Pop $0
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Reelkeep is open from \
${FOLDER}.$\r$\n$\r$\nClose every Reelkeep window, then choose Retry." /SD IDCANCEL IDCANCEL`
      ${FAILED}
    ${EndIf}
  ${Loop}
!macroend

; The folder an uninstall entry's InstallLocation names, without its quotes.
!macro unquote VAR
  StrCpy $0 ${VAR} 1
  ${If} $0 == '"'
    StrCpy ${VAR} ${VAR} "" 1
    StrCpy ${VAR} ${VAR} -1
  ${EndIf}
!macroend

; Runs the function whose address is in $R9 on every entry of the list file $R8, with the entry
; in $R7 (a folder without its closing backslash) and 1 in $R6 for a folder, else 0. The
; function keeps $R5-$R9.
!macro defineForEachEntry PREFIX
Function ${PREFIX}forEachEntry
  ClearErrors
  FileOpen $R5 $R8 r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileReadUTF16LE $R5 $R7
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    StrCpy $R7 $R7 -2
    StrCpy $R6 $R7 "" -1
    ${If} $R6 == "\"
      StrCpy $R7 $R7 -1
      StrCpy $R6 1
    ${Else}
      StrCpy $R6 0
    ${EndIf}
    ${If} $R7 != ""
      Call $R9
    ${EndIf}
  ${Loop}
  FileClose $R5
FunctionEnd
!macroend
!insertmacro defineForEachEntry ""
!insertmacro defineForEachEntry "un."

!macro forEachEntry PREFIX LIST FUNCTION
  StrCpy $R8 "${LIST}"
  GetFunctionAddress $R9 ${PREFIX}${FUNCTION}
  Call ${PREFIX}forEachEntry
!macroend

; Whether the list file $1 names the entry $2 (as the list writes it); leaves 1 or 0 in $3.
Function listHas
  StrCpy $3 0
  ClearErrors
  FileOpen $4 $1 r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileReadUTF16LE $4 $5
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ${If} $5 == "$2$\r$\n"
      StrCpy $3 1
      ${Break}
    ${EndIf}
  ${Loop}
  FileClose $4
FunctionEnd

; Where in $0 the text $1 begins, in $2 (-1 when it does not occur), letter case aside.
Function findText
  StrLen $3 $1
  StrLen $4 $0
  StrCpy $2 0
  ${Do}
    ${If} $2 > $4
      StrCpy $2 -1
      ${Break}
    ${EndIf}
    StrCpy $5 $0 $3 $2
    ${If} $5 == $1
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

; --- Before anything is written -------------------------------------------------------------

; A /D= that cannot be used fails the run instead of installing somewhere else: NSIS itself
; falls back to the default folder for a quoted one or one naming a file, and cuts a command
; line longer than it reads.
Function checkCommandLine
  System::Call 'kernel32::GetCommandLineW() p .r0'
  System::Call 'kernel32::lstrlenW(p r0) i .r1'
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    !insertmacro stopEarly "" ${EXIT_FOLDER} "The command line is too long for a folder Reelkeep \
Desktop can be installed in."
  ${EndIf}
  System::Call 'kernel32::GetCommandLineW() w .r0'
  StrCpy $1 " /D="
  Call findText
  ${If} $2 < 0
    Return
  ${EndIf}
  IntOp $2 $2 + 4
  StrCpy $6 $0 "" $2
  StrCpy $1 $6 1
  ${If} $1 == '"'
  ${OrIf} $6 == ""
    !insertmacro stopEarly "" ${EXIT_FOLDER} "/D= takes a folder without quotes, last on the \
command line: $6"
  ${EndIf}
  ${If} ${FileExists} "$6"
  ${AndIfNot} ${FileExists} "$6\*.*"
    !insertmacro stopEarly "" ${EXIT_FOLDER} "$6 is a file, not a folder."
  ${EndIf}
  ; A trailing backslash aside, NSIS took the folder as given or refused it.
  StrCpy $1 $6 "" -1
  ${If} $1 == "\"
    StrCpy $6 $6 -1
  ${EndIf}
  ${If} $6 != $INSTDIR
    !insertmacro stopEarly "" ${EXIT_FOLDER} "Reelkeep Desktop cannot be installed in $6."
  ${EndIf}
FunctionEnd

; A folder whose longest path would not fit Windows' limit on a path is refused.
Function checkFolderLength
  StrLen $0 "$INSTDIR\${STAGE_FOLDER}\"
  IntOp $0 $0 + ${LONGEST_NAME}
  ${If} $0 >= 260
    !insertmacro stopEarly "" ${EXIT_FOLDER} "The folder's name is too long: $INSTDIR"
  ${EndIf}
FunctionEnd

Function readPrevious
  ReadRegStr $previous HKCU "${UNINSTALL_KEY}" "InstallLocation"
  !insertmacro unquote $previous
  ReadRegStr $previousVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ; An entry whose folder holds no install is not an install to upgrade or remove.
  ${IfNot} ${FileExists} "$previous\${INSTALLED_LIST}"
  ${OrIfNot} ${FileExists} "$previous\${UNINSTALLER}"
    StrCpy $previous ""
  ${EndIf}
FunctionEnd

; Windows Installer answers whether its package is installed for this computer (or, were it
; ever installed per user, for this user).
Function refuseMachineInstall
  System::Call 'msi::MsiEnumRelatedProductsW(w "${MSI_UPGRADE_CODE}", i 0, i 0, w .r0) i .r1'
  ${If} $1 == 0
    !insertmacro stopEarly "" ${EXIT_OTHER_INSTALL} "${PRODUCT} is already installed for every \
user of this computer, from its Windows Installer package (product $0). Remove that install \
first in Settings > Apps, or as an administrator with: msiexec /x $0"
  ${EndIf}
FunctionEnd

; An older installer does not replace a newer install unless told to.
Function refuseDowngrade
  ${If} $previous == ""
  ${OrIf} $previousVersion == ""
    Return
  ${EndIf}
  ${VersionCompare} "${VERSION}" $previousVersion $0
  ${If} $0 != 2
    Return
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "${DOWNGRADE_SWITCH}" $2
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  !insertmacro stopEarly "" ${EXIT_DOWNGRADE} "Reelkeep Desktop $previousVersion is installed, \
newer than this installer's ${VERSION}, which leaves it as it is. To go back to ${VERSION}, run \
the installer with ${DOWNGRADE_SWITCH}."
FunctionEnd

; Leaves in $0 the name of a file in the program's folder that the installer would write over
; without having made it, or "".
!macro foreignName NAME
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    StrCpy $2 "${NAME}"
    Call listHas
    ${If} $3 == 0
      StrCpy $0 "${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

Function findForeignFile
  StrCpy $0 ""
  StrCpy $1 "$INSTDIR\${INSTALLED_LIST}"
  ${If} ${FileExists} $1
    ; The list and the uninstaller come with an install.
    !insertmacro forEachShippedName foreignName
  ${Else}
    !insertmacro forEachShippedName foreignName
    !insertmacro foreignName "${INSTALLED_LIST}"
    !insertmacro foreignName "${UNINSTALLER}"
  ${EndIf}
FunctionEnd

!define FOREIGN_FILE_TEXT "The folder holds files that Reelkeep Desktop did not put there under \
names it uses, such as"

Function folderPageLeave
  Call findForeignFile
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "${FOREIGN_FILE_TEXT} $0.$\r$\n$\r$\nChoose another \
folder."
    Abort
  ${EndIf}
FunctionEnd

; --- The runtime ----------------------------------------------------------------------------

; The runtime page: shown only when the program would not find the WebView2 runtime. Nothing is
; downloaded here; the link opens Microsoft's page in the browser.
Function runtimePage
  ${If} $runtimeFound == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Microsoft Edge WebView2 is missing" \
    "Reelkeep shows your library through it."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 52u "${RUNTIME_MISSING_TEXT}$\r$\n$\r$\nYou can go on installing. \
Before you open Reelkeep, install the free $\"Evergreen$\" runtime from:"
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

; Without a runtime Reelkeep would not open: it is not offered to run, and the page says why.
Function finishPageShow
  ${If} $runtimeFound == 0
    ${NSD_Uncheck} $mui.FinishPage.Run
    SendMessage $mui.FinishPage.Text ${WM_SETTEXT} 0 "STR:${RUNTIME_MISSING_TEXT}$\r$\n$\r$\n\
Install the free $\"Evergreen$\" runtime from ${WEBVIEW2_DOWNLOAD}, then open Reelkeep Desktop \
from the Start menu."
  ${EndIf}
FunctionEnd

; --- Moving files -----------------------------------------------------------------------------

; Moves the file $R7 of the program's folder aside, keeping its place below the folder.
Function moveAside
  ${If} ${FileExists} "$INSTDIR\$R7"
    ${GetParent} "$replaced\$R7" $0
    CreateDirectory $0
    ClearErrors
    Rename "$INSTDIR\$R7" "$replaced\$R7"
    ${If} ${Errors}
      !insertmacro fail ${EXIT_FILE} "Could not move $INSTDIR\$R7 aside."
    ${EndIf}
  ${EndIf}
FunctionEnd

Function moveAsideFile
  ${If} $R6 == 0
    Call moveAside
  ${EndIf}
FunctionEnd

; Puts the staged file $R7 in its place (moving aside a file that is in the way).
Function moveIn
  ${If} $R6 == 0
    Call moveAside
    ClearErrors
    Rename "$stage\$R7" "$INSTDIR\$R7"
    ${If} ${Errors}
      !insertmacro fail ${EXIT_FILE} "Could not put $INSTDIR\$R7 in place."
    ${EndIf}
  ${EndIf}
FunctionEnd

; Notes the folder $R7 when it is not there yet, and makes it.
Function makeFolder
  ${If} $R6 == 1
  ${AndIfNot} ${FileExists} "$INSTDIR\$R7\*.*"
    FileWriteUTF16LE $R4 "$R7\$\r$\n"
    CreateDirectory "$INSTDIR\$R7"
  ${EndIf}
FunctionEnd

; Takes back a new file already in place.
Function takeBack
  ${If} $R6 == 0
  ${AndIfNot} ${FileExists} "$stage\$R7"
    Delete "$INSTDIR\$R7"
  ${EndIf}
FunctionEnd

; Moves a file of the earlier version back where it was.
Function putBack
  ${If} $R6 == 0
  ${AndIf} ${FileExists} "$replaced\$R7"
    ClearErrors
    Rename "$replaced\$R7" "$INSTDIR\$R7"
    ${If} ${Errors}
      StrCpy $committing "stuck"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function removeFolder
  ${If} $R6 == 1
    RMDir "$INSTDIR\$R7"
  ${EndIf}
FunctionEnd

; A folder the earlier version had and this one does not, when nothing is left in it.
Function removeOldFolder
  ${If} $R6 == 1
    StrCpy $1 $newList
    StrCpy $2 "$R7\"
    Call listHas
    ${If} $3 == 0
      RMDir "$INSTDIR\$R7"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The list and the uninstaller, which are not in the list, as if they were.
!macro forEachOwnFile FUNCTION
  StrCpy $R6 0
  StrCpy $R7 "${INSTALLED_LIST}"
  Call ${FUNCTION}
  StrCpy $R7 "${UNINSTALLER}"
  Call ${FUNCTION}
!macroend

; Puts every staged file in place: the earlier version's files are moved aside first. The folder
; they go to exists only from here until the staging folder has gone: a run that finds both
; was ended while moving files, and puts the earlier version back.
Function commit
  StrCpy $committing 1
  CreateDirectory "$replaced"
  FileOpen $R4 "$PLUGINSDIR\made-folders.txt" w
  !insertmacro forEachEntry "" $newList makeFolder
  FileClose $R4
  !insertmacro forEachEntry "" $oldList moveAsideFile
  !insertmacro forEachEntry "" $newList moveIn
  !insertmacro forEachOwnFile moveIn
  StrCpy $committing 0
FunctionEnd

; Undoes whatever this run did in the program's folder.
Function rollBack
  SetOutPath "$PLUGINSDIR"
  ${If} $stage == ""
    Return
  ${EndIf}
  ${If} $committing == 1
    !insertmacro forEachEntry "" $newList takeBack
    !insertmacro forEachOwnFile takeBack
    !insertmacro forEachEntry "" $newList putBack
    !insertmacro forEachEntry "" $oldList putBack
    !insertmacro forEachOwnFile putBack
    !insertmacro forEachEntry "" "$PLUGINSDIR\made-folders.txt" removeFolder
  ${EndIf}
  RMDir /r "$stage"
  ; A file that could not be put back is still in there.
  ${If} $committing != "stuck"
    RMDir /r "$replaced"
  ${EndIf}
  ${If} $madeFolder == 1
    RMDir "$INSTDIR"
  ${EndIf}
FunctionEnd

; What an earlier run that was ended part-way left: its staged files go, and when it was moving
; files, the version before it is put back from the lists it left (the new one staged or in
; place, the old one moved aside or still in place).
Function recoverEndedRun
  ${If} ${FileExists} "$replaced\*.*"
  ${AndIf} ${FileExists} "$stage\*.*"
    StrCpy $newList "$PLUGINSDIR\ended-new-list.txt"
    StrCpy $oldList "$PLUGINSDIR\ended-old-list.txt"
    Delete $newList
    Delete $oldList
    Delete "$PLUGINSDIR\made-folders.txt"
    ${If} ${FileExists} "$stage\${INSTALLED_LIST}"
      CopyFiles /SILENT "$stage\${INSTALLED_LIST}" $newList
      StrCpy $0 "$INSTDIR\${INSTALLED_LIST}"
    ${Else}
      CopyFiles /SILENT "$INSTDIR\${INSTALLED_LIST}" $newList
      StrCpy $0 ""
    ${EndIf}
    ${If} ${FileExists} "$replaced\${INSTALLED_LIST}"
      StrCpy $0 "$replaced\${INSTALLED_LIST}"
    ${EndIf}
    ${If} $0 != ""
      CopyFiles /SILENT $0 $oldList
    ${EndIf}
    StrCpy $committing 1
    Call rollBack
    ${If} $committing == "stuck"
      !insertmacro fail ${EXIT_FILE} "Could not put back the files an earlier run moved aside \
in $replaced."
    ${EndIf}
    StrCpy $committing 0
  ${EndIf}
  RMDir /r "$stage"
  RMDir /r "$replaced"
FunctionEnd

; Removes an install in another folder with its own uninstaller, which keeps what the user
; added there, its entry and its shortcuts.
Function removePrevious
  ${If} $previous == ""
  ${OrIf} $previous == $INSTDIR
    Return
  ${EndIf}
  !insertmacro waitWhileRunning "" "$previous" `!insertmacro fail ${EXIT_RUNNING} "Reelkeep is \
running from $previous."`
  ClearErrors
  ExecWait '"$previous\${UNINSTALLER}" /S _?=$previous' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    !insertmacro fail ${EXIT_FILE} "The install in $previous could not be removed."
  ${EndIf}
  ; Run in place, an uninstaller leaves taking itself away to a copy that may still be at it.
  Delete "$previous\${UNINSTALLER}"
  RMDir "$previous"
FunctionEnd

; --- Shortcuts ------------------------------------------------------------------------------

; The shell's link object and the interfaces used on it.
!define CLSID_SHELL_LINK "{00021401-0000-0000-C000-000000000046}"
!define IID_SHELL_LINK "{000214F9-0000-0000-C000-000000000046}"
!define IID_PERSIST_FILE "{0000010b-0000-0000-C000-000000000046}"
!define IID_PROPERTY_STORE "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}"

; Gives the shortcut $0 the program's AppUserModelID, through its property store.
Function setAppUserModelId
  System::Call 'ole32::CoCreateInstance(g "${CLSID_SHELL_LINK}", p 0, i 1, \
g "${IID_SHELL_LINK}", *p .r1) i .r2'
  ${If} $2 != 0
    Return
  ${EndIf}
  System::Call '$1->0(g "${IID_PERSIST_FILE}", *p .r3) i .r2'
  ${If} $2 == 0
    System::Call '$3->5(w r0, i 2) i .r2'
    System::Call '$1->0(g "${IID_PROPERTY_STORE}", *p .r4) i .r2'
    ${If} $2 == 0
      System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r5'
      System::Call '*(&w64 "${APP_USER_MODEL_ID}") p .r6'
      System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r6, p 0) p .r7'
      System::Call '$4->6(p r5, p r7) i .r2'
      System::Call '$4->7() i .r2'
      System::Call '$4->2()'
      System::Free $5
      System::Free $6
      System::Free $7
      System::Call '$3->6(p 0, i 1) i .r2'
    ${EndIf}
    System::Call '$3->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

!macro createShortcut LINK
  CreateShortcut "${LINK}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  StrCpy $0 "${LINK}"
  Call setAppUserModelId
!macroend

; --- Install ----------------------------------------------------------------------------------

Function .onInit
  SetShellVarContext current
  InitPluginsDir
  Call checkCommandLine
  Call refuseMachineInstall
  Call readPrevious
  Call refuseDowngrade
  Push $INSTDIR
  Call webview2Installed
  Pop $runtimeFound
FunctionEnd

Function .onInstFailed
  Call rollBack
  ${If} $failure == ""
    ; NSIS stopped at a file it could not write.
    StrCpy $failure ${EXIT_FILE}
    Push "A file could not be written in $INSTDIR."
    Call logLine
  ${EndIf}
  SetErrorLevel $failure
FunctionEnd

Section "The Start menu"
  SectionIn RO
  Call checkFolderLength
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $madeFolder 1
  ${EndIf}
  StrCpy $stage "$INSTDIR\${STAGE_FOLDER}"
  StrCpy $replaced "$INSTDIR\${REPLACED_FOLDER}"
  Call recoverEndedRun
  StrCpy $newList "$PLUGINSDIR\new-list.txt"
  StrCpy $oldList "$PLUGINSDIR\old-list.txt"
  Call findForeignFile
  ${If} $0 != ""
    !insertmacro fail ${EXIT_FOLDER} "${FOREIGN_FILE_TEXT} $0."
  ${EndIf}
  Delete $oldList
  CopyFiles /SILENT "$INSTDIR\${INSTALLED_LIST}" $oldList
  File "/oname=$newList" "${NEW_LIST}"

  !insertmacro stageLayout
  ; Out of the staging folder, which goes once emptied.
  SetOutPath "$PLUGINSDIR"
  ClearErrors
  WriteUninstaller "$stage\${UNINSTALLER}"
  ${If} ${Errors}
    !insertmacro fail ${EXIT_FILE} "Could not write the uninstaller in $INSTDIR."
  ${EndIf}
  ${GetSize} "$stage" "/S=0K" $installedSize $0 $1

  !insertmacro waitWhileRunning "" "$INSTDIR" `!insertmacro fail ${EXIT_RUNNING} "Reelkeep is \
running from $INSTDIR."`
  Call removePrevious
  Call commit
  RMDir /r "$stage"
  RMDir /r "$replaced"
  !insertmacro forEachEntry "" $oldList removeOldFolder

  ; Only now that every file is in place.
  !insertmacro createShortcut "$SMPROGRAMS\${PRODUCT}.lnk"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$\"$INSTDIR$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  ; Run in place, the uninstaller ends only when the uninstall has, with its exit code.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" \
    "$\"$INSTDIR\${UNINSTALLER}$\" /S _?=$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $installedSize
  ; Asked again for the folder chosen: a browser folder may be given relative to it.
  Push $INSTDIR
  Call webview2Installed
  Pop $runtimeFound
  ${If} $runtimeFound == 0
    Push "installed in $INSTDIR, but the Microsoft Edge WebView2 Runtime was not found: install \
it from ${WEBVIEW2_DOWNLOAD} before opening Reelkeep Desktop."
    Call logLine
  ${EndIf}
SectionEnd

Section /o "The desktop"
  !insertmacro createShortcut "$DESKTOP\${PRODUCT}.lnk"
SectionEnd

; --- Uninstall --------------------------------------------------------------------------------

!macro defineRemoveEntry PREFIX
Function ${PREFIX}removeEntry
  ${If} $R6 == 1
    RMDir "$INSTDIR\$R7"
  ${Else}
    Delete "$INSTDIR\$R7"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro defineRemoveEntry "un."

; The quiet uninstall runs the uninstaller in place, so that its caller waits for it. Windows
; keeps a running program's file, so the uninstall itself runs from a copy in the temporary
; folder, and a second run of the copy takes the uninstaller and its folder away once this
; process, whose exit code is the copy's, has ended.
Function un.runFromCopy
  GetTempFileName $0
  StrCpy $1 "$0.exe"
  CopyFiles /SILENT "$EXEPATH" $1
  Delete $0
  StrCpy $2 ""
  IfSilent 0 +2
    StrCpy $2 "/S "
  ClearErrors
  ExecWait '"$1" $2_?=$INSTDIR' $3
  ${If} ${Errors}
    StrCpy $3 ${EXIT_FILE}
  ${EndIf}
  ${If} $3 == 0
    System::Call 'kernel32::GetCurrentProcessId() i .r4'
    Exec '"$1" /S ${AFTER_SWITCH}$4 _?=$INSTDIR'
  ${Else}
    Delete $1
  ${EndIf}
  SetErrorLevel $3
  Quit
FunctionEnd

; The copy's second run: once the process $0 has ended, its file and the folder go.
Function un.removeAfter
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r0) p .r1'
  ${If} $1 != 0
    System::Call 'kernel32::WaitForSingleObject(p r1, i -1)'
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Quit
FunctionEnd

; Deletes the shortcut $0 when it starts the program in this folder.
Function un.removeOwnShortcut
  StrCpy $1 ""
  System::Call 'ole32::CoCreateInstance(g "${CLSID_SHELL_LINK}", p 0, i 1, \
g "${IID_SHELL_LINK}", *p .r2) i .r3'
  ${If} $3 != 0
    Return
  ${EndIf}
  System::Call '$2->0(g "${IID_PERSIST_FILE}", *p .r4) i .r3'
  ${If} $3 == 0
    System::Call '$4->5(w r0, i 0) i .r3'
    ${If} $3 == 0
      System::Call '$2->3(w .r1, i ${NSIS_MAX_STRLEN}, p 0, i 0) i .r3'
    ${EndIf}
    System::Call '$4->2()'
  ${EndIf}
  System::Call '$2->2()'
  ${If} $1 == "$INSTDIR\${PROGRAM}"
    Delete $0
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "${AFTER_SWITCH}" $0
  ${IfNot} ${Errors}
    Call un.removeAfter
  ${EndIf}
  ; Copied anywhere else, it would take away the shortcuts and the entry of the real install.
  ${IfNot} ${FileExists} "$INSTDIR\${INSTALLED_LIST}"
    !insertmacro stopEarly "un." ${EXIT_FOLDER} "This uninstaller is not in a folder where \
${PRODUCT} is installed: $INSTDIR"
  ${EndIf}
  ${If} $EXEDIR == $INSTDIR
    Call un.runFromCopy
  ${EndIf}
FunctionEnd

!macro quitRunning
  Push "Reelkeep is running from $INSTDIR."
  Call un.logLine
  SetErrorLevel ${EXIT_RUNNING}
  Quit
!macroend

Section "Uninstall"
  !insertmacro waitWhileRunning "un." "$INSTDIR" `!insertmacro quitRunning`
  !insertmacro forEachEntry "un." "$INSTDIR\${INSTALLED_LIST}" removeEntry
  Delete "$INSTDIR\${INSTALLED_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ; The shortcuts and the entry may belong to an install in another folder.
  StrCpy $0 "$SMPROGRAMS\${PRODUCT}.lnk"
  Call un.removeOwnShortcut
  StrCpy $0 "$DESKTOP\${PRODUCT}.lnk"
  Call un.removeOwnShortcut
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  !insertmacro unquote $1
  ${If} $1 == $INSTDIR
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
