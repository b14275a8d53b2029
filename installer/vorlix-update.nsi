; The Windows installer: a per-user install under %LOCALAPPDATA%\Programs\Vorlix Update, which needs no
; administrator (neither do the programs), with a Start-menu shortcut, an entry in "Apps & features" and an
; uninstaller; in English or Chinese (Simplified), as the user's UI language says. Made on Debian by
; scripts/windows-package.sh:
;
;   makensis -DVERSION=X.Y.Z -DPUBLISHER=... -DCOPYRIGHT=... -DSUPPORT_EMAIL=... -DBIN_DIR=... -DLICENCE=...
;            -DPATH_TOOL=.../vorlix-path.exe -DOUT_FILE=... installer/vorlix-update.nsi
;
; VERSION, PUBLISHER, COPYRIGHT and SUPPORT_EMAIL come from the build's version.h, which takes them from the
; top-level CMakeLists.txt, as the programs' version resources and the .deb do.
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

!define PRODUCT "Vorlix Update"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VorlixUpdate"

Name "${PRODUCT} ${VERSION}"
; The line above the buttons names the product, not the tool that made the installer.
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vorlix-update.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE_PAGE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for a UI language not listed here.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

; The components' names are short enough for the page's narrow tree in either language; what each one
; holds is in its description beside the tree.
LangString SectionPrograms ${LANG_ENGLISH} "Programs"
LangString SectionPrograms ${LANG_SIMPCHINESE} "程序"
LangString SectionPath ${LANG_ENGLISH} "Add to PATH"
LangString SectionPath ${LANG_SIMPCHINESE} "加入 PATH"
LangString DescPrograms ${LANG_ENGLISH} "Vorlix Update (the update dialog) and vorlix-fw (the command line), with a Start-menu shortcut."
LangString DescPrograms ${LANG_SIMPCHINESE} "Vorlix Update（升级对话框）和 vorlix-fw（命令行程序），以及开始菜单快捷方式。"
LangString DescPath ${LANG_ENGLISH} "Puts vorlix-fw.exe on your PATH: a new command prompt runs vorlix-fw from any folder."
LangString DescPath ${LANG_SIMPCHINESE} "将 vorlix-fw.exe 加入您的 PATH：新打开的命令提示符可在任意文件夹中运行 vorlix-fw。"
LangString PathRefused ${LANG_ENGLISH} "Your PATH was left as it is: it could not be changed safely. To run vorlix-fw from any folder, add $INSTDIR to it yourself."
LangString PathRefused ${LANG_SIMPCHINESE} "您的 PATH 保持不变：无法安全地修改它。如需在任意文件夹中运行 vorlix-fw，请自行将 $INSTDIR 加入其中。"

Section "$(SectionPrograms)" SecPrograms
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
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "mailto:${SUPPORT_EMAIL}"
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

; The PATH is edited by vorlix-path.exe (installer/vorlix_path.cpp), run from the installer's temporary
; folder: it reads and writes the value through the registry API at any length (this installer's own strings
; hold 1024 characters), keeps its type, adds the entry once and tells Windows. Its exit code says what it did;
; the uninstall entry keeps what the uninstaller needs to take out exactly that entry.
Section /o "$(SectionPath)" SecPath
    InitPluginsDir
    File "/oname=$PLUGINSDIR\vorlix-path.exe" "${PATH_TOOL}"
    ExecWait '"$PLUGINSDIR\vorlix-path.exe" add "$INSTDIR"' $0
    ${If} $0 == 0
    ${OrIf} $0 == 4
        ; 1: appended to the user's value; 2: the value was created, and goes when the entry does.
        IntOp $1 $0 / 4
        IntOp $1 $1 + 1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" $1
        WriteRegStr HKCU "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
    ${ElseIf} $0 != 1
        ; Refused or failed: the PATH is as it was.
        DetailPrint "vorlix-path.exe: $0"
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathRefused)" /SD IDOK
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
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "PathEntry"
    ${If} $1 != ""
    ${AndIf} $0 >= 1
        InitPluginsDir
        File "/oname=$PLUGINSDIR\vorlix-path.exe" "${PATH_TOOL}"
        ${If} $0 == 2
            ExecWait '"$PLUGINSDIR\vorlix-path.exe" remove "$1" --delete-if-empty' $2
        ${Else}
            ExecWait '"$PLUGINSDIR\vorlix-path.exe" remove "$1"' $2
        ${EndIf}
        DetailPrint "vorlix-path.exe: $2"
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
