; The Windows installer of riapertura, made by scripts/windows:
;   makensis -DVERSION=0.1 -DSOURCE=<the program's folder> -DOUTFILE=<setup.exe> installer.nsi
; It installs into Program Files, adds a Start-menu entry and an uninstaller, and runs
; silently with /S.
; A 64-bit installer for a 64-bit program; it also runs where only 64-bit Windows code
; can (Wine without its 32-bit part).
Target amd64-unicode
!include MUI2.nsh
!include x64.nsh

Name "riapertura ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\riapertura"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\riapertura"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Italian"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "riapertura richiede Windows a 64 bit." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "riapertura"
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  ; The run log goes to dati\tmp under the program's folder (the Start-menu entry starts
  ; the program there): the operators, who are not administrators, must be able to write it.
  CreateDirectory "$INSTDIR\dati\tmp"
  nsExec::Exec '"$SYSDIR\icacls.exe" "$INSTDIR\dati" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\riapertura"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\riapertura\riapertura.lnk" "$INSTDIR\riapertura.exe"
  CreateShortcut "$SMPROGRAMS\riapertura\Disinstalla riapertura.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "riapertura"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "riapertura"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\riapertura.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\riapertura\riapertura.lnk"
  Delete "$SMPROGRAMS\riapertura\Disinstalla riapertura.lnk"
  RMDir "$SMPROGRAMS\riapertura"
  ; The program's files; the run logs under dati\ stay, and with them the folder.
  Delete "$INSTDIR\riapertura.exe"
  Delete "$INSTDIR\riapertura.com"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\riapertura.ini.example"
  RMDir /r "$INSTDIR\plugins"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\dati\tmp"
  RMDir "$INSTDIR\dati"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
