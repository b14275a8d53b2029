; The Windows installer: a per-user install under %LOCALAPPDATA%\Programs\Vorlix Update, which needs no
; administrator (neither do the programs), with a Start-menu shortcut, an entry in "Apps & features" and an
; uninstaller; in English or Chinese (Simplified), as the user's UI language says. Made on Debian by
; scripts/windows-package.sh:
;
;   makensis -DVERSION=X.Y.Z -DBIN_DIR=... -DLICENCE=... -DOUT_FILE=... installer/vorlix-update.nsi
;
; /S installs silently; /ADDTOPATH also puts vorlix-fw.exe on the user's PATH (the page offers the same).
; The programs are 64-bit, and so is the installer (Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include StrFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Vorlix Update"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VorlixUpdate"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Vorlix Update authors"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vorlix-update.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a UI language not listed here.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString SectionPrograms ${LANG_ENGLISH} "Vorlix Update and vorlix-fw"
LangString SectionPrograms ${LANG_SIMPCHINESE} "Vorlix Update 和 vorlix-fw"
LangString SectionPath ${LANG_ENGLISH} "Put vorlix-fw.exe on my PATH"
LangString SectionPath ${LANG_SIMPCHINESE} "将 vorlix-fw.exe 加入我的 PATH"
LangString DescPrograms ${LANG_ENGLISH} "The update dialog and the command line, with a Start-menu shortcut."
LangString DescPrograms ${LANG_SIMPCHINESE} "升级对话框和命令行程序，以及开始菜单快捷方式。"
LangString DescPath ${LANG_ENGLISH} "Lets a new command prompt run vorlix-fw from any folder."
LangString DescPath ${LANG_SIMPCHINESE} "新打开的命令提示符可在任意文件夹中运行 vorlix-fw。"

${StrStr}
${UnStrRep}

Section "!$(SectionPrograms)" SecPrograms
    SectionIn RO
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${BIN_DIR}\vorlix-update.exe"
    File "${BIN_DIR}\vorlix-fw.exe"
    File /oname=LICENSE.txt "${LICENCE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vorlix-update.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vorlix-update.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "$(SectionPath)" SecPath
    ReadRegStr $0 HKCU "Environment" "Path"
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        ${If} $0 == ""
            WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
        ${Else}
            WriteRegExpandStr HKCU "Environment" "Path" "$0;$INSTDIR"
        ${EndIf}
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
        ; Running programs (Explorer) read the new PATH; a bounded wait for any that do not answer.
        SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPrograms} $(DescPrograms)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DescPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ADDTOPATH" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecPath} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext current
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        ReadRegStr $1 HKCU "Environment" "Path"
        ${UnStrRep} $1 ";$1;" ";$INSTDIR;" ";"
        ; Without the semicolons added above.
        StrCpy $1 $1 "" 1
        StrCpy $1 $1 -1
        WriteRegExpandStr HKCU "Environment" "Path" "$1"
        ${If} $1 == ""
            DeleteRegValue HKCU "Environment" "Path"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\vorlix-update.exe"
    Delete "$INSTDIR\vorlix-fw.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The support logs the dialog wrote (the last five runs); the folder goes when nothing else is in it.
    Delete "$LOCALAPPDATA\vorlix-update\run-*.jsonl"
    RMDir "$LOCALAPPDATA\vorlix-update"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
