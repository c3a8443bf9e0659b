; The installer's check for the WebView2 runtime on its own: exits with 11 when it finds a
; runtime and 10 when it does not.
;   makensis -DOUTFILE=probe.exe e2e/webview2_probe.nsi
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
Name "WebView2 probe"
OutFile "${OUTFILE}"

!addincludedir ..\installer
!include webview2.nsh

Section
  ; A browser folder given as a relative path is taken from the program's folder.
  Push $EXEDIR
  Call webview2Installed
  Pop $0
  IntOp $0 $0 + 10
  SetErrorLevel $0
SectionEnd
