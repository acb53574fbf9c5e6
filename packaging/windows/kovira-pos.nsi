; The Windows setup program: makensis /DVERSION=1.0.3 /DDIST=<deployed folder> kovira-pos.nsi
; (docs/windows.md). The shop's data lives in the user's AppData folder and is never touched here.
Unicode true
Target amd64-unicode ; a 64-bit setup for the 64-bit program
!ifndef VERSION
  !error "VERSION is required: makensis /DVERSION=1.0.3 /DDIST=..."
!endif
!ifndef DIST
  !error "DIST is required: the folder holding kovira-pos.exe and its DLLs"
!endif

!include "LogicLib.nsh"

Name "Kovira POS"
OutFile "KoviraPOS-${VERSION}-setup.exe"
InstallDir "$PROGRAMFILES64\Kovira POS"
InstallDirRegKey HKLM "Software\Kovira\Kovira POS" "InstallDir"
RequestExecutionLevel admin
Icon "..\..\src\app\ui\icons\kovira.ico"
UninstallIcon "..\..\src\app\ui\icons\kovira.ico"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Kovira POS"
VIAddVersionKey "FileDescription" "Kovira POS setup"
VIAddVersionKey "FileVersion" "${VERSION}.0"
VIAddVersionKey "ProductVersion" "${VERSION}.0"
VIAddVersionKey "CompanyName" "Kovira"
VIAddVersionKey "LegalCopyright" "Kovira"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; An update is started by the running program, which ends a moment later: wait (up to 30 s)
; until its executable can be replaced.
Function WaitForProgramToEnd
  StrCpy $1 0
  ${DoWhile} ${FileExists} "$INSTDIR\kovira-pos.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\kovira-pos.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 60
      ${Break}
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Section "Kovira POS"
  SetShellVarContext all
  Call WaitForProgramToEnd
  SetOutPath "$INSTDIR"
  File /r "${DIST}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Kovira POS.lnk" "$INSTDIR\kovira-pos.exe"
  CreateShortcut "$DESKTOP\Kovira POS.lnk" "$INSTDIR\kovira-pos.exe"
  WriteRegStr HKLM "Software\Kovira\Kovira POS" "InstallDir" "$INSTDIR"
  !define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kovira POS"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kovira POS"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kovira"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kovira-pos.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Started by an update, the program ended itself: bring the new version up again.
Function .onInstSuccess
  Exec '"$INSTDIR\kovira-pos.exe"'
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Kovira POS.lnk"
  Delete "$DESKTOP\Kovira POS.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kovira POS"
  DeleteRegKey HKLM "Software\Kovira\Kovira POS"
SectionEnd
